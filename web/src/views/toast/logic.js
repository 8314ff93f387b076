// What the notice strip shows for a notice: its title and line as lists of pieces (text, bold
// names, gems with points, ticks, a title's leading label and its trailing aside), the tone it is
// styled by, the role it is announced with, and its identity (a notice with the shown one's
// identity updates the strip in place). A title of several parts keeps them apart in writing too
// ("Action needed: Sign in …", "New card … – without first-owner bonus, then …"), so no two run
// into one sentence. Every name in a notice comes from outside (the game's screen, the Web App)
// and stays a text piece.
import { currentLocale, formatCompact, formatNumber, translate as t } from '../../i18n/index.js';
import { withColon } from '../../i18n/typography.js';

/**
 * @typedef {{ text: string } | { bold: string } | { gem: string } | { check: true } | { label: string } | { aside: string }} Piece
 * @typedef {{ title: Piece[], line: Piece[], tone: string, role: 'alert' | 'status' | null }} NoticeLayout
 */

const text = (value) => (typeof value === 'string' ? value : '');
const number = (value, fallback = 0) => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);
/** @returns {Piece} */
const words = (key, values) => ({ text: t(key, values) });
const CHECK = /** @type {Piece} */ ({ check: true });

function syncLayout(notice) {
  const state = text(notice.state);
  const reason = text(notice.reason);
  if (state === 'login') {
    const lineKey =
      reason === 'no_extension' ? 'toast.syncNoExtensionLine' : reason === 'webapp_not_ready' ? 'toast.syncNotReadyLine' : 'toast.syncLoginLine';
    return {
      title: [{ label: withColon(t('toast.actionNeeded'), currentLocale()) }, words(reason === 'no_extension' ? 'toast.syncNoExtension' : 'toast.syncLogin')],
      line: [words(lineKey)],
      tone: 'sync-login',
      role: 'alert',
    };
  }
  if (state === 'suggest') {
    return { title: [words('toast.syncSuggest')], line: [words('toast.syncSuggestLine')], tone: 'sync-suggest', role: 'status' };
  }
  const titleKey = state === 'running' ? 'toast.syncRunning' : state === 'done' ? 'toast.syncDone' : 'toast.syncAborted';
  let line;
  if (state === 'running' && notice.phase === 'gallery') {
    line = words('toast.syncGalleryLine', { set: text(notice.set), done: number(notice.done), total: number(notice.total) });
  } else if (state === 'running' && notice.phase === 'club') {
    line = words('toast.syncClubLine', { count: number(notice.count) });
  } else {
    line = words(`${titleKey}Line`, { count: number(notice.count) });
  }
  const tone = state === 'running' || state === 'done' ? `sync-${state}` : 'sync-aborted';
  return { title: [words(titleKey)], line: [line], tone, role: null };
}

function progressLayout(notice) {
  const what = text(notice.what);
  const name = text(notice.name);
  const titleKey = { set: 'progress.set', swap: 'progress.swap', bidding: 'progress.bidding' }[what] ?? 'progress.newItems';
  const lineKey = what === 'new_items' ? 'progress.newItemsLine' : what === 'bidding' ? 'progress.biddingLine' : 'progress.setLine';
  return { title: [words(titleKey, { name })], line: [words(lineKey)], tone: 'progress', role: null };
}

function readLayout(notice) {
  const state = text(notice.state);
  const set = text(notice.set_name);
  const titleKey = state === 'nothing_new' ? 'read.newItems' : state === 'swap' ? 'read.swap' : 'read.set';
  const title = [words(titleKey, { set })];
  if (state !== 'unclear') title.push(CHECK);
  let line;
  if (state === 'best') line = words('read.bestLine', { total: number(notice.total) });
  else if (state === 'unclear') line = words('read.unclearLine');
  else if (state === 'nothing_new') line = words('read.newItemsLine');
  else line = words(state === 'swap' ? 'read.swapLine' : 'read.setLine', { count: number(notice.cards) });
  return { title, line: [line], tone: `read-${state === 'unclear' ? 'unclear' : 'ok'}`, role: null };
}

const cardsOf = (notice) => (Array.isArray(notice.cards) ? notice.cards.filter((card) => card && typeof card === 'object') : []);
const gemPiece = (gain) => ({ gem: `+${formatCompact(gain)}` });

function packLayout(notice) {
  const cards = cardsOf(notice);
  const upgraded = cards.filter((card) => card.upgraded === true);
  const newFo = cards.filter((card) => card.new_first_owner === true);
  const single = cards.length === 1 ? cards[0] : null;
  let title;
  if (upgraded.length === 1) title = words('toast.upgradedOne', { name: text(upgraded[0].name) });
  else if (upgraded.length > 1) title = words('toast.upgradedMany', { count: upgraded.length });
  else if (newFo.length === 1) title = words('toast.newFoOne', { set: text(newFo[0].set) });
  else if (newFo.length > 1) title = words('toast.newFoMany', { count: newFo.length });
  else if (single && Array.isArray(single.fills) && single.fills.length === 2) {
    title = words('toast.fillsOne', { set: text(single.set), n: number(single.fills[0]), slots: number(single.fills[1]) });
  } else if (single && number(single.gain) > 0) title = words('toast.improvesOne', { name: text(single.name), set: text(single.set) });
  else title = words('toast.packTitle', { count: cards.length });

  const titlePieces = [title];
  if (upgraded.length === 0 && newFo.length === 0) {
    const aside = [t(notice.first_owner === true ? 'toast.asFirstOwner' : 'toast.notFirstOwner')];
    if (notice.regrade === true) aside.push(t('toast.regrade'));
    titlePieces.push({ aside: `– ${aside.join(', ')}` });
  }
  const line = [];
  cards.slice(0, 3).forEach((card, index) => {
    if (index > 0) line.push({ text: '·' });
    line.push({ bold: text(card.name) || '?' });
    if (card.upgraded === true) line.push(words('toast.upgradedCard'));
    else if (card.new === true) line.push(words('toast.newFor', { set: text(card.set) }));
    else line.push(words('toast.alreadyIn', { set: text(card.set) }));
    if (number(card.gain) > 0) line.push(gemPiece(card.gain));
  });
  return { title: titlePieces, line, tone: upgraded.length > 0 ? 'upgrade' : 'pack', role: null };
}

/** The strip's content for a notice. */
export function noticeLayout(notice) {
  const n = notice && typeof notice === 'object' ? notice : {};
  switch (n.kind) {
    case 'better': {
      const better = n.better && typeof n.better === 'object' ? n.better : {};
      return {
        title: [words('toast.betterTitle', { set: text(n.set_name) }), { gem: `+${formatNumber(number(better.gain))}` }],
        line: [words('toast.betterLine', { best: number(better.best), ingame: number(better.ingame) })],
        tone: 'better',
        role: null,
      };
    }
    case 'optimized':
      return {
        title: [words('toast.optimizedTitle', { set: text(n.set_name) }), CHECK],
        line: [words('toast.optimizedLine', { total: number(n.total) })],
        tone: 'optimized',
        role: null,
      };
    case 'autocomplete': {
      // An empty set name is no set: the line would otherwise end in "… for ".
      const set = text(n.set_name);
      return {
        title: [words('toast.autoTitle')],
        line: [set ? words('toast.autoLine', { set }) : words('toast.autoLineNoSet')],
        tone: 'autocomplete',
        role: null,
      };
    }
    case 'fill': {
      const count = number(n.count);
      const names = Array.isArray(n.names) ? n.names.filter((name) => typeof name === 'string') : [];
      const withNames = names.length > 0 && typeof n.points === 'number';
      return {
        title: [words(count === 1 ? 'fill.titleOne' : 'fill.title', { set: text(n.set_name), count })],
        line: [withNames ? words('fill.lineNames', { names: names.join(', '), points: n.points }) : words('fill.line')],
        tone: 'fill',
        role: null,
      };
    }
    case 'welcome':
      return { title: [words('toast.welcome')], line: [words('toast.welcomeLine', { count: number(n.players) })], tone: 'welcome', role: 'status' };
    case 'recording':
      return { title: [words('toast.recTitle')], line: [words('toast.recLine')], tone: 'recording', role: 'status' };
    case 'progress':
      return progressLayout(n);
    case 'read':
      return readLayout(n);
    case 'sync':
      return syncLayout(n);
    default:
      return packLayout(n);
  }
}

/** A notice's identity: notices of equal identity update the strip in place. */
export function noticeIdentity(notice) {
  const n = notice && typeof notice === 'object' ? notice : {};
  const id = (...parts) => JSON.stringify(parts);
  switch (n.kind) {
    case 'better':
      return id('better', n.set_key ?? null, n.better?.best ?? null);
    case 'optimized':
      return id('optimized', n.set_key ?? null, n.total ?? null);
    case 'autocomplete':
    case 'welcome':
    case 'recording':
      return id(n.kind);
    case 'fill':
      return id('fill', n.set_name ?? null);
    case 'progress':
      return id('progress', n.what ?? null, n.name ?? null);
    case 'read':
      return id('read', n.state ?? null, n.set_name ?? null);
    case 'sync':
      return n.state === 'login' || n.state === 'suggest' ? id('sync', n.state) : id('sync', 'state', n.state ?? null);
    default:
      // Every other kind is drawn as a pack notice, and known by its first three cards.
      return id('pack', ...cardsOf(n).slice(0, 3).map((card) => String(card.def_id ?? '')));
  }
}
