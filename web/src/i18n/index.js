// Text lookup for every view: the language in force, falling back to English, then to the key
// itself; plural forms; numbers, compact numbers and ages in the language's own style; and the
// turning of a command's error text into a sentence.

import { en } from './en/index.js';
import { catalogue as da } from './da/index.js';
import { catalogue as de } from './de/index.js';
import { catalogue as es } from './es/index.js';
import { catalogue as fr } from './fr/index.js';

export const LANGUAGES = Object.freeze([
  { code: 'en', name: 'English' },
  { code: 'es', name: 'Español' },
  { code: 'fr', name: 'Français' },
  { code: 'de', name: 'Deutsch' },
  { code: 'da', name: 'Dansk' },
]);

/** Every language's texts by code. A key "key#one" (any Intl.PluralRules category) is a plural form of "key". */
export const CATALOGUES = Object.freeze({ en, es, fr, de, da });

const hasOwn = (object, key) => Object.prototype.hasOwnProperty.call(object, key);

let current = 'en';

/** Makes `locale` the language of later lookups (the shell follows the "kvx.locale" setting). */
export function setCurrentLocale(locale) {
  if (hasOwn(CATALOGUES, locale)) current = locale;
}

export function currentLocale() {
  return current;
}

// Intl objects are costly to make and are asked for on every render: one of each per language.
const cache = new Map();
function cached(kind, locale, make) {
  const id = `${kind}:${locale}`;
  let value = cache.get(id);
  if (!value) cache.set(id, (value = make()));
  return value;
}
const numbers = (locale) => cached('number', locale, () => new Intl.NumberFormat(locale));
const compacts = (locale) =>
  cached('compact', locale, () => new Intl.NumberFormat(locale, { notation: 'compact', maximumFractionDigits: 1 }));
const plurals = (locale) => cached('plural', locale, () => new Intl.PluralRules(locale));
const dates = (locale) =>
  cached('date', locale, () => new Intl.DateTimeFormat(locale, { dateStyle: 'short', timeStyle: 'short' }));

/** A number with the language's digit grouping and decimal sign. */
export function formatNumber(value, locale = current) {
  return numbers(locale).format(value);
}

/** A number with exactly `digits` fraction digits, as the language writes it (2,50). */
export function formatDecimal(value, digits, locale = current) {
  return cached(`decimal${digits}`, locale, () =>
    new Intl.NumberFormat(locale, { minimumFractionDigits: digits, maximumFractionDigits: digits }),
  ).format(value);
}

/** A number in the language's compact notation (1.2K, 1,2 k, 1.234 …), at most one fraction digit. */
export function formatCompact(value, locale = current) {
  return compacts(locale).format(value);
}

// The number a text's plural form follows: its count, else its first number.
function countOf(values) {
  if (typeof values.count === 'number') return values.count;
  for (const value of Object.values(values)) if (typeof value === 'number') return value;
  return null;
}

function lookup(catalogue, key, count, locale) {
  if (count !== null) {
    const category = plurals(locale).select(count);
    if (category !== 'other' && hasOwn(catalogue, `${key}#${category}`)) return catalogue[`${key}#${category}`];
  }
  return hasOwn(catalogue, key) ? catalogue[key] : undefined;
}

function fill(text, values, locale) {
  return text.replace(/\{\{(\w+)\}\}/g, (_, name) => {
    const value = hasOwn(values, name) ? values[name] : null;
    if (value === null || value === undefined) return '';
    return typeof value === 'number' ? formatNumber(value, locale) : String(value);
  });
}

/**
 * The text of `key` in the language in force (else English, else the key), in the plural form
 * of its count, with the placeholders filled (numbers written as the language writes them).
 */
export function translate(key, values, locale = current) {
  const language = hasOwn(CATALOGUES, locale) ? locale : 'en';
  const count = values ? countOf(values) : null;
  let text = lookup(CATALOGUES[language], key, count, language);
  let textLocale = language;
  if (text === undefined) {
    text = lookup(en, key, count, 'en');
    textLocale = 'en';
  }
  if (text === undefined) return key;
  return values ? fill(text, values, textLocale) : text;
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

const MINUTE = 60_000;

/**
 * How long ago a time was (Unix ms): "Just now", minutes, hours, and from 24 hours on the date
 * and time in the language's short style. `now` is the clock to measure against.
 */
export function relativeTime(at, now = Date.now(), locale = current) {
  if (at === null || at === undefined) return translate('time.never', undefined, locale);
  const minutes = Math.round((now - at) / MINUTE);
  if (minutes < 1) return translate('time.justNow', undefined, locale);
  if (minutes < 60) return translate('time.minutesAgo', { count: minutes }, locale);
  const hours = Math.round(minutes / 60);
  if (hours < 24) return translate('time.hoursAgo', { count: hours }, locale);
  return dates(locale).format(new Date(at));
}

/**
 * How long (ms) until `relativeTime(at)` reads otherwise: the next minute while under an hour, the
 * next hour while under a day; null when it never changes again (never synced, or a date).
 */
export function relativeTimeChangesIn(at, now = Date.now()) {
  if (at === null || at === undefined) return null;
  const elapsed = now - at;
  const minutes = Math.round(elapsed / MINUTE);
  const hours = Math.round(minutes / 60);
  let next;
  if (minutes < 60) next = (minutes + 0.5) * MINUTE;
  else if (hours < 24) next = (hours * 60 + 29.5) * MINUTE;
  else return null;
  return Math.max(1, Math.ceil(next - elapsed));
}
