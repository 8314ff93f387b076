// The core's replies and event payloads as the views receive them (JSON, snake_case members).
// coreApi.js and coreEvents.js are typed with these, and `tsc --checkJs` (npm run typecheck, run by
// the tests) checks every view against them. Keep them in step with the core's writers.
//
// Ids are unsigned 64-bit numbers; those above 2^53 arrive as their decimal text (exactJson.js).
export type Id = number | string;
/** Unix milliseconds. */
export type Millis = number;

export type GameSession =
  | 'closed'
  | 'unknown'
  | 'main_menu'
  | 'ut_selected'
  | 'other_mode'
  | 'in_ultimate_team'
  | 'in_match';

export type DisplayMode = 'fullscreen' | 'borderless' | 'windowed' | 'unknown';

export interface SyncSummary {
  synced_at: Millis | null;
  item_count: number;
  player_count: number;
  endpoint_count: number;
  sync_active: boolean;
}

export interface BridgeInfo {
  port: number;
  paired: boolean;
  pairing_code: string;
  extension_version: string | null;
  extension_latest: string;
  needs_pairing: boolean;
  extension_live: boolean;
  browser_running: boolean;
}

export interface SetupStatus {
  path: string | null;
  exists: boolean;
  mode: DisplayMode;
}

export type PresetName = 'auto' | 'light' | 'balanced' | 'fast' | 'max' | 'custom';

export interface TrackingPrefs {
  preset: PresetName | string;
  continuous: boolean;
  watch_ms: number;
  same_for_all: boolean;
  all_ms: number;
  still_ms: number;
  animated_ms: number;
  market_ms: number;
}

export interface MachineSpecs {
  threads: number;
  ram_gb: number;
  gpu: string | null;
  on_battery: boolean;
  recommended: PresetName | string;
}

export interface TrackingSpeedStatus {
  prefs: TrackingPrefs;
  effective: TrackingPrefs;
  specs: MachineSpecs;
}

export type OverlayMode = 'panel' | 'half' | 'full';
export type Side = 'left' | 'right';
export type AfterPlay = 'off' | 'auto' | 'remind';

export interface UiPrefs {
  mode: OverlayMode;
  panel?: unknown;
  missing_side: Side;
  after_play: AfterPlay;
  game_exe: string | null;
  tracking: TrackingPrefs;
}

export interface DiagnosticsStatus {
  /** Seconds left, or null while diagnostics mode is off. */
  remaining: number | null;
}

export interface UpdateInfo {
  version: string;
}

export interface ControllerInfo {
  name: string;
  kind: 'xbox' | 'playstation' | 'other';
}

export type FirstOwnerState =
  | 'known'
  | 'manual'
  | 'manual_no'
  | 'scanned'
  | 'scanned_no'
  | 'club_no'
  | 'unknown'
  | 'none';

export interface SetCard {
  def_id: Id;
  name: string | null;
  rating: number | null;
  position: string | null;
  score: number;
  rareflag: number | null;
  holo: boolean;
  first_owner: FirstOwnerState;
  /** Only for a lineup slot whose card is not known. */
  slot?: number | null;
  price: number | null;
  price_at: Millis | null;
}

export interface TagRow {
  id: number;
  name: string;
  count: number;
  pct: number;
  bonus: number;
  counts: boolean;
}

export interface GradeStep {
  grade: 'D' | 'C' | 'B' | 'A' | 'S';
  score: number;
  tokens: number;
}

export interface GradeInfo {
  grade: string | null;
  next: GradeStep | null;
  points_to_next: number;
}

export interface IngameResult {
  total: number | null;
  base: number | null;
  bonus: number | null;
  verified: boolean;
  slots: number;
  identified: number;
  ambiguous: number;
  in_box: number;
  user_swapped: boolean;
  seen_at: Millis | null;
  exact: boolean;
}

export interface ListObs {
  score: number | null;
  /** [filled, total] */
  filled: [number, number] | null;
  at: Millis;
}

export interface SetSwap {
  out: SetCard;
  into: SetCard;
}

export interface SetSummary {
  best_model: number;
  key: string;
  name: string;
  kind: 'club' | 'league' | 'rarity' | string;
  slots: number;
  tracked: boolean;
  total: number;
  collected: number;
  missing: number;
  complete: boolean;
  base: number;
  bonus: number;
  score: number;
  from_ingame: boolean;
  tags: TagRow[];
  grade: GradeInfo | null;
  ladder: GradeStep[];
  tokens: number;
  max_tokens: number;
  verified: boolean;
  lineup: SetCard[];
  top_missing: SetCard[];
  ingame: IngameResult | null;
  listed: ListObs | null;
  swaps: SetSwap[];
}

export interface GalleryCategory {
  key: string;
  name: string;
  sets: SetSummary[];
}

export type GalleryOverview = GalleryCategory[];

export interface GalleryStatus {
  summary: {
    level: number | null;
    score: number | null;
    categories: number | null;
    sets: number | null;
    s_ranks: number | null;
    items: number | null;
    holographic: number | null;
    first_owner: number | null;
    at: Millis;
  } | null;
  collected: number;
  first_owner_known: number;
}

export interface ShoppingEntry {
  card: SetCard;
  gain: number;
  got: boolean;
  got_source: string | null;
}

export interface BestSwap {
  out: SetCard | null;
  into: SetCard;
  gain: number;
}

export interface BestSelection {
  total: number;
  base: number;
  bonus: number;
  ingame: number | null;
  gain: number | null;
  cards: { card: SetCard; in_selection: boolean | null }[];
  tags: TagRow[];
  swaps: BestSwap[];
}

export interface ShoppingList {
  key: string;
  name: string;
  slots: number;
  collected: number;
  missing: number;
  score: number;
  entries: ShoppingEntry[];
  best: BestSelection | null;
}

export interface Impact {
  def_id: Id;
  name: string;
  rating: number | null;
  new: boolean;
  set: string;
  gain: number;
  first_owner: boolean;
  upgraded: boolean;
  new_first_owner: boolean;
  fills: [number, number] | null;
}

export interface PageChanged {
  kind: 'set' | 'swap' | 'pending' | 'list' | 'summary' | 'cards' | 'bidding' | 'bought' | string;
  set_key: string;
  set_name: string;
  verified: boolean;
  cards_read: number;
  facts_changed: number;
  identified: number;
  ambiguous: number;
  advice?: {
    set_key: string;
    set_name: string;
    ingame_delta: number;
    model_delta: number | null;
    model_exact: boolean;
    best: SetCard | null;
    best_gain: number;
    highlighted_is_best: boolean;
    identified: number;
    slots: number;
  };
  impacts?: Impact[];
  better?: { ingame: number; best: number; gain: number };
  fill?: { count: number; names: string[]; points: number | null };
}

/** A notice for the strip; its kind decides the rest of its members. */
export interface Notice {
  kind: 'sync' | 'welcome' | 'recording' | 'autocomplete' | 'progress' | 'pack' | 'better' | 'fill' | 'optimized' | 'read' | string;
  [member: string]: unknown;
}

export type SyncBlockReason = 'no_extension' | 'webapp_not_ready' | 'not_signed_in' | string;

/** One method per core command; each resolves with the reply or rejects with the error text. */
export interface CoreApi {
  galleryStatus(): Promise<GalleryStatus>;
  gameSession(): Promise<GameSession>;
  currentPage(): Promise<PageChanged | null>;
  autoScan(): Promise<boolean>;
  setAutoScan(enabled: boolean): Promise<unknown>;
  shoppingList(): Promise<ShoppingList | null>;
  followSet(key: string): Promise<unknown>;
  toggleMissingList(): Promise<unknown>;
  missingListVisible(): Promise<boolean>;
  uiPrefs(): Promise<UiPrefs>;
  setOverlayMode(mode: OverlayMode): Promise<unknown>;
  setMissingSide(side: Side): Promise<UiPrefs>;
  trackingSpeed(): Promise<TrackingSpeedStatus>;
  setTrackingSpeed(prefs: TrackingPrefs): Promise<TrackingSpeedStatus>;
  autostart(): Promise<boolean>;
  setAutostart(on: boolean): Promise<boolean>;
  openSite(path: '/download' | '/source' | '/support'): Promise<unknown>;
  setAfterPlay(mode: AfterPlay): Promise<UiPrefs>;
  syncSuggested(): Promise<boolean>;
  dismissSyncSuggestion(): Promise<unknown>;
  galleryOverview(): Promise<GalleryOverview>;
  setupStatus(): Promise<SetupStatus>;
  setBorderless(): Promise<SetupStatus>;
  gameRunning(): Promise<boolean>;
  launchGame(): Promise<unknown>;
  hideOverlay(): Promise<unknown>;
  bridgeInfo(): Promise<BridgeInfo>;
  unpair(): Promise<BridgeInfo>;
  setLocale(locale: string): Promise<unknown>;
  markSwapDone(setKey: string, outDefId: Id, outSlot: number | null | undefined, intoDefId: Id): Promise<boolean>;
  setFirstOwner(defId: Id, value: boolean | null): Promise<unknown>;
  syncSummary(): Promise<SyncSummary>;
  startSync(): Promise<SyncSummary>;
  syncAndLaunch(): Promise<SyncSummary>;
  cancelSync(): Promise<SyncSummary>;
  checkUpdate(): Promise<UpdateInfo | null>;
  installUpdate(): Promise<unknown>;
  controller(): Promise<ControllerInfo | null>;
  openHelp(topic?: string): Promise<unknown>;
  appVersion(): Promise<string>;
  openDataDir(): Promise<unknown>;
  diagnosticsStatus(): Promise<DiagnosticsStatus>;
  setDiagnostics(on: boolean): Promise<DiagnosticsStatus>;
  openDiagnostics(): Promise<unknown>;
}

/** Resolves with the function that ends the subscription. */
export type Subscription = Promise<() => void>;

export interface CoreEvents {
  onPaired(handler: () => void): Subscription;
  onSyncUpdate(handler: (summary: SyncSummary) => void): Subscription;
  onSyncDone(handler: (summary: SyncSummary) => void): Subscription;
  onPageChanged(handler: (page: PageChanged) => void): Subscription;
  onGalleryUpdated(handler: () => void): Subscription;
  onFocusSet(handler: (key: string) => void): Subscription;
  onMissingSet(handler: (key: string) => void): Subscription;
  onGameSession(handler: (session: GameSession) => void): Subscription;
  onSyncAborted(handler: () => void): Subscription;
  onSyncBlocked(handler: (reason: SyncBlockReason) => void): Subscription;
  onSyncResumed(handler: () => void): Subscription;
  onSyncSuggested(handler: (suggested: boolean) => void): Subscription;
  onPad(handler: (action: string) => void): Subscription;
  onPadScroll(handler: (amount: number) => void): Subscription;
  onController(handler: (controller: ControllerInfo | null) => void): Subscription;
  onOpenHelp(handler: (topic: string) => void): Subscription;
  onToast(handler: (notice: Notice) => void): Subscription;
  onOverlayVanish(handler: (vanish: boolean) => void): Subscription;
  onOverlayPassive(handler: (passive: boolean) => void): Subscription;
  onMissingVisible(handler: (visible: boolean) => void): Subscription;
  onLauncherChanged(handler: () => void): Subscription;
}
