// Set summaries and cards with every member the core writes, for hand-made overviews (the Vitest
// tests and the browser tests share them).

/** A set summary with every member, for hand-made overviews. */
export function setSummary(over = {}) {
  return {
    best_model: 0, key: 'set-x', name: 'A set', kind: 'club', slots: 15, tracked: true, total: 3, collected: 3, missing: 0, complete: false,
    base: 300, bonus: 0, score: 300, from_ingame: false, tags: [], grade: null, ladder: [], tokens: 0, max_tokens: 0, verified: false,
    lineup: [], top_missing: [], ingame: null, listed: null, swaps: [], ...over,
  };
}

/** A card with every member. */
export function setCard(over = {}) {
  return { def_id: 1, name: 'A card', rating: 80, position: 'ST', score: 100, rareflag: 1, holo: false, first_owner: 'unknown', slot: null, price: null, price_at: null, ...over };
}
