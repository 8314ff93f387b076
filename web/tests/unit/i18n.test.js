import { afterEach, describe, expect, it } from 'vitest';
import { currentLocale, errorText, setCurrentLocale, translate } from '../../src/i18n/index.js';
import { en } from '../../src/i18n/en.js';

afterEach(() => setCurrentLocale('en'));

describe('errorText', () => {
  it.each([
    ['launch_failed:file not found', 'Could not start FC 27: file not found'],
    ['bridge_port_in_use:47827 (Address already in use)', 'Port 47827 (Address already in use) is in use – is Kestavo already running?'],
    ['game_already_running', 'FC 27 is already running.'],
    ['browser_failed:a:b', 'Could not open the browser: a:b'],
    ['invalid_side', 'Something went wrong: invalid_side'],
    ['Command Unpair not found', 'Something went wrong: Command Unpair not found'],
    ['invalid args `defId` for command `set_first_owner`: command set_first_owner missing required key defId',
      'Something went wrong: invalid args `defId` for command `set_first_owner`: command set_first_owner missing required key defId'],
    ['constructor:x', 'Something went wrong: constructor:x'],
    ['__proto__', 'Something went wrong: __proto__'],
    ['', 'Something went wrong: '],
  ])('%o reads %o', (error, text) => {
    expect(errorText(error)).toBe(text);
  });

  it('takes an Error by its message', () => {
    expect(errorText(new Error('launch_failed:denied'))).toBe('Could not start FC 27: denied');
  });

  it('has a text for every error code a command can answer', () => {
    for (const code of ['game_running_setup', 'setup_no_localappdata', 'setup_read_failed', 'setup_unknown_format',
      'setup_backup_failed', 'setup_write_failed', 'open_folder_failed', 'game_not_found', 'game_in_ut',
      'game_state_unknown', 'update_failed', 'update_game_running']) {
      expect(en).toHaveProperty([`error.${code}`]);
    }
  });
});

describe('translate', () => {
  it('falls back from the language in force to English, then to the key', () => {
    setCurrentLocale('da');
    expect(currentLocale()).toBe('da');
    expect(translate('theme.gold')).toBe('Gold');
    expect(translate('nothing.here')).toBe('nothing.here');
  });

  it('keeps the language in force when asked for one it does not know', () => {
    setCurrentLocale('de');
    setCurrentLocale('sv');
    expect(currentLocale()).toBe('de');
  });

  it('fills placeholders, leaving missing values empty', () => {
    expect(translate('error.launch_failed', { detail: 0 })).toBe('Could not start FC 27: 0');
    expect(translate('error.launch_failed', {})).toBe('Could not start FC 27: ');
    expect(translate('error.launch_failed', { detail: null })).toBe('Could not start FC 27: ');
    expect(translate('error.launch_failed')).toBe('Could not start FC 27: {{detail}}');
  });
});
