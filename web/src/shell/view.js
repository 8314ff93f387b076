// The four windows load the same page; the address's `view` parameter picks what it shows.

export const VIEWS = Object.freeze(['launcher', 'overlay', 'missing', 'toast']);

/** The view named by a query string ("?view=toast"); anything unknown is the launcher. */
export function chooseView(search) {
  const value = new URLSearchParams(search ?? '').get('view');
  return value === 'overlay' || value === 'missing' || value === 'toast' ? value : 'launcher';
}
