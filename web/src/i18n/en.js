// English texts: the catalogue every other language falls back to. Keys are flat,
// "group.member"; {{name}} marks a placeholder.

export const en = Object.freeze({
  language: 'Language',

  'theme.midnight': 'Midnight',
  'theme.pitch': 'Pitch',
  'theme.gold': 'Gold',
  'theme.glass': 'Glass',

  'error.unknown': 'Something went wrong: {{detail}}',
  'error.game_running_setup': 'Close FC 27 first – the game overwrites fcsetup.ini while running.',
  'error.game_already_running': 'FC 27 is already running.',
  'error.game_not_found':
    'FC 27 was not found on this PC. Start it once yourself (Steam, EA app or Epic) – Kestavo then remembers where it is and starts it from then on.',
  'error.launch_failed': 'Could not start FC 27: {{detail}}',
  'error.browser_failed': 'Could not open the browser: {{detail}}',
  'error.open_folder_failed': 'Could not open the folder: {{detail}}',
  'error.bridge_port_in_use': 'Port {{detail}} is in use – is Kestavo already running?',
  'error.setup_no_localappdata': 'LOCALAPPDATA is not set.',
  'error.setup_read_failed': 'Could not read fcsetup.ini: {{detail}}',
  'error.setup_unknown_format': 'Unknown fcsetup.ini format – nothing was changed.',
  'error.setup_backup_failed': 'Backup failed – nothing was changed: {{detail}}',
  'error.setup_write_failed': 'Could not write fcsetup.ini: {{detail}}',
  'error.game_in_ut':
    'You are in Ultimate Team in FC 27. Go back to the main menu – then Sync works with the game open.',
  'error.game_state_unknown':
    'Kestavo hasn’t seen where you are in FC 27 yet. Show the main menu once, then Sync.',
  'error.update_failed':
    'The update could not be installed ({{detail}}). Try again later, or download Kestavo from its website.',
  'error.update_game_running': 'Close FC 27 first – then update.',
});
