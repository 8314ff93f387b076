// The core writes ids as unsigned 64-bit integers, and some of them (cards of a lineup that
// could not be identified) lie above 2^53, where a JavaScript number can no longer hold every
// integer. Replies and event payloads are therefore decoded here with every integer beyond
// Number.MAX_SAFE_INTEGER kept as its decimal text. The core accepts such a text wherever it
// takes an id argument, so an id goes back exactly as it came; compare ids with `sameId`.

// A JSON string (skipped as it is) or a JSON number; the parse below rejects anything else.
const TOKEN = /"(?:[^"\\]|\\.)*"|-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?/g;
const SAFE_DIGITS = String(Number.MAX_SAFE_INTEGER).length;

function quoteUnsafeInteger(token) {
  if (token.charCodeAt(0) === 34 /* " */) return token;
  const digits = token.charCodeAt(0) === 45 /* - */ ? token.length - 1 : token.length;
  if (digits < SAFE_DIGITS || /[.eE]/.test(token)) return token;
  return Number.isSafeInteger(Number(token)) ? token : `"${token}"`;
}

/** JSON.parse with unsafe integers kept exact as decimal text. Throws SyntaxError like it. */
export function parseExactJson(text) {
  return JSON.parse(text.replace(TOKEN, quoteUnsafeInteger));
}

/** Whether two ids (numbers or decimal texts) name the same card. */
export function sameId(a, b) {
  if (a === null || a === undefined || b === null || b === undefined) return false;
  return String(a) === String(b);
}
