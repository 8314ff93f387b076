// English texts every view shares: statuses, ages, themes, sessions, errors, the rail and the
// support popover.
import { g } from './glossary.js';

export const shared = {
  language: 'Language',

  'status.displayMode': 'Display mode',
  'status.setupMissing': 'fcsetup.ini not found',
  'status.extension': 'Extension',
  'status.connected': 'Connected',
  'status.notConnected': 'Not connected',
  'status.players': '{{count}} players',
  'status.players#one': '{{count}} player',

  'mode.fullscreen': g.fullscreen,
  'mode.borderless': g.borderless,
  'mode.windowed': g.windowed,
  'mode.unknown': 'Unknown',

  'time.never': 'Never',
  'time.justNow': 'Just now',
  'time.minutesAgo': '{{count}} min ago',
  'time.hoursAgo': '{{count}} h ago',

  'theme.midnight': 'Midnight',
  'theme.pitch': 'Pitch',
  'theme.gold': 'Gold',
  'theme.glass': 'Glass',

  'session.closed': `${g.game} closed`,
  'session.unknown': `Waiting for the ${g.game} ${g.mainMenu}`,
  'session.main_menu': 'Main menu – sync possible',
  'session.ut_selected': `Main menu (${g.ut} selected) – sync possible`,
  'session.other_mode': `Outside ${g.ut} – sync possible`,
  'session.in_ultimate_team': `In ${g.ut}`,
  'session.in_match': 'In a match – Kestavo steps aside',
  'session.hint.unknown': `Go to the ${g.game} ${g.mainMenu} once – Kestavo sees it and enables Sync.`,
  'session.hint.in_ultimate_team': `The game uses your ${g.ut} session. Go back to the ${g.mainMenu} to sync – no need to close the game.`,
  'session.hint.in_match': `You are in a match – sync once you are back in the ${g.mainMenu}.`,

  'nav.home': 'Home',
  'nav.help': 'Help',
  'nav.settings': 'Settings',

  'support.button': 'Support',
  'support.hint': 'Questions or a problem? Get help',
  'support.title': 'Need a hand?',
  'support.text': 'Answers to common questions and a way to reach us are on the support page.',
  'support.qr': 'QR code of the support page',
  'support.scan': 'Scan it to open the page on your phone.',
  'support.open': 'Open the support page',

  'error.unknown': 'Something went wrong: {{detail}}',
  'error.game_running_setup': `Close ${g.game} first – the game overwrites fcsetup.ini while running.`,
  'error.game_already_running': `${g.game} is already running.`,
  'error.game_not_found': `${g.game} was not found on this PC. Start it once yourself (Steam, EA app or Epic) – Kestavo then remembers where it is and starts it from then on.`,
  'error.launch_failed': `Could not start ${g.game}: {{detail}}`,
  'error.browser_failed': 'Could not open the browser: {{detail}}',
  'error.open_folder_failed': 'Could not open the folder: {{detail}}',
  'error.bridge_port_in_use': 'Port {{detail}} is in use – is Kestavo already running?',
  'error.setup_no_localappdata': `${g.game}'s settings folder was not found – Steam (Proton) has not run the game yet.`,
  'error.setup_read_failed': 'Could not read fcsetup.ini: {{detail}}',
  'error.setup_unknown_format': 'Unknown fcsetup.ini format – nothing was changed.',
  'error.setup_backup_failed': 'Backup failed – nothing was changed: {{detail}}',
  'error.setup_write_failed': 'Could not write fcsetup.ini: {{detail}}',
  'error.game_in_ut': `You are in ${g.ut} in ${g.game}. Go back to the ${g.mainMenu} – then Sync works with the game open.`,
  'error.game_state_unknown': `Kestavo hasn’t seen where you are in ${g.game} yet. Show the ${g.mainMenu} once, then Sync.`,
  'error.update_failed': 'The update could not be installed ({{detail}}). Try again later, or download Kestavo from its website.',
  'error.update_game_running': `Close ${g.game} first – then update.`,
};
