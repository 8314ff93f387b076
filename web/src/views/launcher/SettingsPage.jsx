// Settings: the General tab (theme, language, extension, start at login, sync after playing, the
// side panel's edge, diagnostics, data and source) and the Tracking speed tab.
import { useEffect, useState } from 'preact/hooks';
import { LANGUAGES, translate as t } from '../../i18n/index.js';
import { Icon } from '../../shared/Icon.jsx';
import { coreApi } from '../../shell/coreApi.js';
import { useSetting } from '../../shell/hooks.js';
import { LOCALE, THEME } from '../../shell/settings.js';
import { diagnosticsMinutes } from './logic.js';
import { MessageLine } from './MessageLine.jsx';
import { TrackingSpeedForm } from './TrackingSpeedForm.jsx';

export const DIAGNOSTICS_POLL_MS = 5000;

export function SettingsPage({ bridge, paired, busy, runAction, version, message, prefs }) {
  const [tab, setTab] = useState('general');
  return (
    <section class="page settings">
      <h1 class="visually-hidden">{t('nav.settings')}</h1>
      <div class="tabs" role="tablist">
        {[
          ['general', 'settings.general'],
          ['speed', 'speed.tab'],
        ].map(([name, key]) => (
          <button
            type="button"
            role="tab"
            key={name}
            aria-selected={tab === name ? 'true' : 'false'}
            class={`tab${tab === name ? ' is-current' : ''}`}
            onClick={() => setTab(name)}
          >
            {t(key)}
          </button>
        ))}
      </div>
      <div class="settings-body" role="tabpanel">
        {tab === 'general' ? (
          <General bridge={bridge} paired={paired} busy={busy} runAction={runAction} version={version} message={message} prefs={prefs} />
        ) : (
          <TrackingSpeedForm />
        )}
      </div>
    </section>
  );
}

/**
 * A settings row: its name and explanation, and its controls on the right.
 * @param {{ title: string, text?: string, children?: import('preact').ComponentChildren }} props
 */
export function Row({ title, text, children }) {
  return (
    <div class="row">
      <div class="row-label">
        <h2>{title}</h2>
        {text && <p>{text}</p>}
      </div>
      <div class="row-control">{children}</div>
    </div>
  );
}

/** A group of buttons of which one is chosen. */
export function Choice({ label, options, value, onChoose, disabled = false }) {
  return (
    <div class="choice" role="group" aria-label={label}>
      {options.map(([option, text]) => (
        <button
          type="button"
          key={option}
          class={`choice-item${value === option ? ' is-current' : ''}`}
          aria-pressed={value === option ? 'true' : 'false'}
          disabled={disabled}
          onClick={() => onChoose(option)}
        >
          {text}
        </button>
      ))}
    </div>
  );
}

/** An On/Off switch; `value` undefined while unknown, which disables it. */
export function Toggle({ label, value, onToggle }) {
  return (
    <button
      type="button"
      role="switch"
      aria-label={label}
      aria-checked={value ? 'true' : 'false'}
      class={`toggle${value ? ' is-on' : ''}`}
      disabled={value === undefined}
      onClick={() => onToggle(!value)}
    >
      <span class="toggle-knob" aria-hidden="true" />
      <span>{value ? t('settings.on') : t('settings.off')}</span>
    </button>
  );
}

/** The launcher's own copies of the settings the core keeps, read when the view starts. */
function General({ bridge, paired, busy, runAction, version, message, prefs }) {
  const [theme, setTheme] = useSetting(THEME);
  const [locale, setLocale] = useSetting(LOCALE);
  const { autostart, setAutostart, afterPlay, setAfterPlay, missingSide: side, setMissingSide: setSide } = prefs;

  const extension = `${paired ? t('status.connected') : t('status.notConnected')}${
    bridge?.extension_version ? ` · v${bridge.extension_version}` : ''
  }`;

  return (
    <div class="rows">
      <Row title={t('settings.theme')}>
        <Choice
          label={t('settings.theme')}
          options={['midnight', 'pitch', 'gold', 'glass'].map((name) => [name, t(`theme.${name}`)])}
          value={theme}
          onChoose={setTheme}
        />
      </Row>
      <Row title={t('language')}>
        <Choice label={t('language')} options={LANGUAGES.map(({ code, name }) => [code, name])} value={locale} onChoose={setLocale} />
      </Row>
      <Row title={t('status.extension')} text={extension}>
        {paired && (
          <button type="button" class="button small" disabled={busy} onClick={() => runAction(() => coreApi.unpair(), 'footer.unpaired')}>
            {t('footer.unpair')}
          </button>
        )}
      </Row>
      <Row title={t('settings.autostart')} text={t('settings.autostartText')}>
        <Toggle
          label={t('settings.autostart')}
          value={autostart}
          onToggle={(on) => coreApi.setAutostart(on).then((answer) => setAutostart(answer === true), () => {})}
        />
      </Row>
      <Row title={t('settings.syncAfterPlay')} text={t('settings.syncAfterPlayText')}>
        <Choice
          label={t('settings.syncAfterPlay')}
          options={[
            ['remind', t('settings.afterPlay.remind')],
            ['auto', t('settings.afterPlay.auto')],
            ['off', t('settings.off')],
          ]}
          value={afterPlay}
          onChoose={(mode) => coreApi.setAfterPlay(mode).then((prefs) => prefs?.after_play && setAfterPlay(prefs.after_play), () => {})}
        />
      </Row>
      <Row title={t('settings.missingSide')} text={t('settings.missingSideText')}>
        <Choice
          label={t('settings.missingSide')}
          options={[
            ['left', t('settings.left')],
            ['right', t('settings.right')],
          ]}
          value={side}
          onChoose={(next) => coreApi.setMissingSide(next).then((prefs) => prefs?.missing_side && setSide(prefs.missing_side), () => {})}
        />
      </Row>
      <DiagnosticsRow />
      <Row title={t('settings.data')} text={t('settings.dataText')}>
        <button type="button" class="button small" disabled={busy} onClick={() => runAction(() => coreApi.openDataDir())}>
          <Icon name="folder" />
          {t('footer.dataFolder')}
        </button>
      </Row>
      <Row title={t('settings.source')} text={t('settings.sourceText')}>
        <button type="button" class="button small" onClick={() => coreApi.openSite('/source').catch(() => {})}>
          <Icon name="link" />
          {t('settings.sourceOpen')}
        </button>
      </Row>
      <p class="version">{t('settings.version', { version })}</p>
      <MessageLine message={message} />
    </div>
  );
}

/** Diagnostics mode: on while the core reports seconds left; asked at once and every 5 s while shown. */
function DiagnosticsRow() {
  const [remaining, setRemaining] = useState(/** @type {number | null | undefined} */ (undefined));
  useEffect(() => {
    let live = true;
    const poll = () => coreApi.diagnosticsStatus().then((status) => live && setRemaining(status?.remaining ?? null), () => {});
    poll();
    const timer = setInterval(poll, DIAGNOSTICS_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, []);
  const on = typeof remaining === 'number';
  return (
    <Row title={t('diag.title')} text={on ? t('diag.running', { minutes: diagnosticsMinutes(remaining) }) : t('diag.text')}>
      <Toggle
        label={t('diag.title')}
        value={remaining === undefined ? false : on}
        onToggle={(next) => coreApi.setDiagnostics(next).then((status) => setRemaining(status?.remaining ?? null), () => {})}
      />
      <button type="button" class="button small" onClick={() => coreApi.openDiagnostics().catch(() => {})}>
        <Icon name="folder" />
        {t('diag.folder')}
      </button>
    </Row>
  );
}
