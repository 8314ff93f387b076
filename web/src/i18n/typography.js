// French puts a no-break space before a colon and inside « », and a narrow one before ; ! and ?
// (and keeps ≈ and a unit on the line of their number). Written once here, so the catalogue's
// sources stay readable with plain spaces.

const NBSP = '\u00a0';
const NNBSP = '\u202f';

export function frenchText(text) {
  return text
    .replace(/ :/g, `${NBSP}:`)
    .replace(/ ([;!?])/g, `${NNBSP}$1`)
    .replace(/« /g, `«${NBSP}`)
    .replace(/ »/g, `${NBSP}»`)
    .replace(/≈ /g, `≈${NBSP}`)
    .replace(/(\d|\}\}) (s|min|h|Go)\b/g, `$1${NBSP}$2`);
}

export function frenchSpacing(texts) {
  return Object.fromEntries(Object.entries(texts).map(([key, text]) => [key, frenchText(text)]));
}

/** A label and its colon as the language writes them: "Action needed:", "Action requise :". */
export function withColon(text, locale) {
  return locale === 'fr' ? `${text}${NBSP}:` : `${text}:`;
}
