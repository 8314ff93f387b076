// The overlay's states as mock-host replies, shared by the browser tests, the fit and glyph
// checks and the screenshots. The Gallery comes from the fixture club's overview (what
// `kvx overview` prints for tests/fixtures/club, large ids included) or from small hand-made
// overviews for the edge cases.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { NOW, SUMMARY } from './launcherStates.js';
import { setCard, setSummary } from './overlaySets.js';

export { NOW, setCard, setSummary };

/** The fixture club's overview as the core writes it (JSON text: large ids stay exact). */
export const OVERVIEW_JSON = readFileSync(fileURLToPath(new URL('../fixtures/overview.json', import.meta.url)), 'utf8').trim();
export const OVERVIEW = JSON.parse(OVERVIEW_JSON);

export const STATUS = {
  summary: { level: 14, score: 48210, categories: [2, 7], sets: [5, 128], s_ranks: [0, 128], items: 412, holographic: 3, first_owner: 118, at: NOW - 4 * 3_600_000 },
  collected: 64,
  first_owner_known: 9,
};

export const PAGE = {
  kind: 'set', set_key: 'set-102', set_name: 'Heroes', verified: true, cards_read: 3, facts_changed: 0, identified: 2, ambiguous: 0,
};

const PREFS = { mode: 'panel', missing_side: 'left', after_play: 'remind', game_exe: null };

/** Replies of a synced club in Ultimate Team; every command the overlay calls answers. */
export function overlayReplies(extra = {}) {
  return {
    sync_summary: { ok: SUMMARY },
    gallery_overview: { json: OVERVIEW_JSON },
    gallery_status: { ok: STATUS },
    game_session: { ok: 'in_ultimate_team' },
    current_page: { ok: PAGE },
    auto_scan: { ok: true },
    set_auto_scan: { ok: null },
    ui_prefs: { ok: PREFS },
    set_overlay_mode: { ok: PREFS },
    missing_list_visible: { ok: false },
    toggle_missing_list: { ok: null },
    follow_set: { ok: null },
    set_first_owner: { ok: null },
    mark_swap_done: { ok: true },
    hide_overlay: { ok: null },
    open_help: { ok: null },
    open_site: { ok: null },
    controller: { ok: null },
    set_locale: { ok: null },
    ...extra,
  };
}

/** name -> { replies, events: [[event, payload]], actions: [keys, or "pad:ACTION" for a controller action] }. */
export const OVERLAY_STATES = {
  list: { replies: overlayReplies() },
  detail: { replies: overlayReplies(), actions: ['ArrowDown', 'Enter'] },
  menu: { replies: overlayReplies(), actions: ['ArrowDown', 'Enter', 'ArrowRight', 'Enter'] },
  info: { replies: overlayReplies(), actions: ['e', 'e', 'ArrowRight', 'i'] },
  pad: { replies: overlayReplies({ controller: { ok: { name: 'Pad', kind: 'xbox' } } }), events: [['overlay-passive', true]], actions: ['pad:next_category'] },
  empty: { replies: overlayReplies({ gallery_overview: { ok: [] }, sync_summary: { ok: { ...SUMMARY, synced_at: null, player_count: 0 } }, gallery_status: { ok: { summary: null, collected: 0, first_owner_known: 0 } } }) },
};
