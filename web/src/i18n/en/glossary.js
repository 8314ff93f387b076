// Words that several texts share: the game's own terms as the English game shows them, the
// labels of Kestavo's own buttons that other texts refer to, and the keyboard's key names.
// Every view's texts take these from here, so one thing always has one name.

export const g = Object.freeze({
  game: 'FC 27',
  ut: 'Ultimate Team',
  webApp: 'EA Web App',
  mainMenu: 'main menu',
  gallery: 'Gallery',
  club: 'club',
  // In-game buttons and screens.
  swapPlayer: 'Swap Player',
  confirmChanges: 'Confirm Changes',
  autoComplete: 'Auto-Complete',
  newItems: 'New Items',
  transferMarket: 'Transfer Market',
  // Controller buttons: Xbox "View", PlayStation "Create".
  viewCreate: 'View / Create',
  // Display modes in the game's settings.
  fullscreen: 'Fullscreen',
  borderless: 'Borderless',
  windowed: 'Windowed',
  // Kestavo's own names.
  buyNext: 'Buy next',
  syncOnly: 'Sync only',
  syncClub: 'Sync club',
  // Keys.
  ctrl: 'Ctrl',
  shift: 'Shift',
  enter: 'Enter',
  esc: 'Esc',
});
