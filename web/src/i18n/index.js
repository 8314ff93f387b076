// Text lookup for every view: the language in force, falling back to English, then to the key
// itself; and the turning of a command's error text into a sentence.

import { en } from './en.js';

export const LANGUAGES = Object.freeze([
  { code: 'en', name: 'English' },
  { code: 'es', name: 'Español' },
  { code: 'fr', name: 'Français' },
  { code: 'de', name: 'Deutsch' },
  { code: 'da', name: 'Dansk' },
]);

// The other languages' texts arrive with the views that use them; until then English stands in.
const catalogues = { en, es: {}, fr: {}, de: {}, da: {} };

const hasOwn = (object, key) => Object.prototype.hasOwnProperty.call(object, key);

let current = 'en';

/** Makes `locale` the language of later lookups (the shell follows the "kvx.locale" setting). */
export function setCurrentLocale(locale) {
  if (hasOwn(catalogues, locale)) current = locale;
}

export function currentLocale() {
  return current;
}

function fill(text, values) {
  if (!values) return text;
  return text.replace(/\{\{(\w+)\}\}/g, (_, name) => {
    const value = hasOwn(values, name) ? values[name] : null;
    return value === null || value === undefined ? '' : String(value);
  });
}

/** The text of `key` in the language in force (else English, else the key), placeholders filled. */
export function translate(key, values, locale = current) {
  const own = hasOwn(catalogues, locale) ? catalogues[locale] : en;
  const text = hasOwn(own, key) ? own[key] : hasOwn(en, key) ? en[key] : key;
  return fill(text, values);
}

/**
 * The sentence for a command's error text "code" or "code:detail": the code's own text with the
 * detail in place, or the general text carrying the whole error when the code has none.
 */
export function errorText(error, locale = current) {
  const text = error instanceof Error ? error.message : String(error);
  const colon = text.indexOf(':');
  const code = colon < 0 ? text : text.slice(0, colon);
  const detail = colon < 0 ? '' : text.slice(colon + 1);
  const key = `error.${code}`;
  if (hasOwn(en, key)) return translate(key, { detail }, locale);
  return translate('error.unknown', { detail: text }, locale);
}
