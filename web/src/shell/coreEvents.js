// One subscribe method per core event. Each answers a pending unsubscribe (see bridge.js) and
// passes the event's payload to its handler; the events that carry nothing call it without.

import { listen } from './bridge.js';

const withPayload = (event) => (handler) => listen(event, (message) => handler(message.payload));
const withoutPayload = (event) => (handler) => listen(event, () => handler());

/** @type {import('./coreTypes').CoreEvents} */
export const coreEvents = Object.freeze({
  onPaired: withoutPayload('bridge-paired'),
  onSyncUpdate: withPayload('sync-update'),
  onSyncDone: withPayload('sync-done'),
  onPageChanged: withPayload('page-changed'),
  onGalleryUpdated: withoutPayload('gallery-updated'),
  onFocusSet: withPayload('focus-set'),
  onMissingSet: withPayload('missing-set'),
  onGameSession: withPayload('game-session'),
  onSyncAborted: withoutPayload('sync-aborted'),
  onSyncBlocked: withPayload('sync-blocked'),
  onSyncResumed: withoutPayload('sync-resumed'),
  onSyncSuggested: withPayload('sync-suggested'),
  onPad: withPayload('pad'),
  onPadScroll: withPayload('pad-scroll'),
  onController: withPayload('controller'),
  onOpenHelp: withPayload('open-help'),
  onToast: withPayload('toast'),
  onOverlayVanish: withPayload('overlay-vanish'),
  onOverlayPassive: withPayload('overlay-passive'),
  onMissingVisible: withPayload('missing-visible'),
  onLauncherChanged: withoutPayload('launcher-changed'),
});
