// The Tracking speed tab: presets, and the values in force as fields. A field change shows at
// once and is sent as a custom setting 400 ms after the last change; presets are sent at once.
import { useEffect, useRef, useState } from 'preact/hooks';
import { formatDecimal, translate as t } from '../../i18n/index.js';
import { coreApi } from '../../shell/coreApi.js';
import { clampWatch, looksPerSecond, secondsToMs, watchLimits, watchStep } from './logic.js';
import { Row, Toggle } from './SettingsPage.jsx';

/** @typedef {import('../../shell/coreTypes').TrackingPrefs} TrackingPrefs */
/** @typedef {import('../../shell/coreTypes').TrackingSpeedStatus} TrackingSpeedStatus */

export const SEND_DELAY_MS = 400;
const PRESETS = ['auto', 'light', 'balanced', 'fast', 'max', 'custom'];
// How long a read takes and how often a match is checked, as the tracking loop runs them.
const READ_SECONDS = 0.3;
const MATCH_CHECK_SECONDS = 5;

export function TrackingSpeedForm() {
  const [status, setStatus] = useState(/** @type {TrackingSpeedStatus | null} */ (null));
  const timer = useRef(/** @type {ReturnType<typeof setTimeout> | null} */ (null));
  const live = useRef(true);

  useEffect(() => {
    coreApi.trackingSpeed().then((answer) => live.current && setStatus(answer), () => {});
    return () => {
      live.current = false;
      if (timer.current) clearTimeout(timer.current);
    };
  }, []);
  if (!status) return null;
  const { prefs, effective, specs } = status;

  /** @param {TrackingPrefs} next @param {boolean} later */
  const send = (next, later) => {
    setStatus((shown) => ({ ...shown, prefs: next, effective: next.preset === 'custom' ? next : shown.effective }));
    if (timer.current) clearTimeout(timer.current);
    const go = () => {
      timer.current = null;
      coreApi.setTrackingSpeed(next).then((answer) => live.current && answer && setStatus(answer), () => {});
    };
    if (later) timer.current = setTimeout(go, SEND_DELAY_MS);
    else go();
  };
  const choosePreset = (preset) => send(preset === 'custom' ? { ...effective, preset } : { ...prefs, preset }, false);
  const change = (patch) => send({ ...effective, ...patch, preset: 'custom' }, true);

  const limits = watchLimits(effective.continuous);
  const recommended = t(`speed.p.${specs.recommended}`);
  let machine = t('speed.pc', { threads: specs.threads, ram: specs.ram_gb });
  if (specs.gpu) machine += ` · ${specs.gpu}`;
  if (specs.on_battery) machine += ` · ${t('speed.battery')}`;

  return (
    <div class="speed">
      <p class="lead">{t('speed.lead')}</p>
      <p class="machine">
        {machine} – <strong>{t('speed.recommended', { preset: recommended })}</strong>
      </p>
      <div class="choice presets" role="group" aria-label={t('speed.preset')}>
        {PRESETS.map((name) => (
          <button
            type="button"
            key={name}
            class={`choice-item${prefs.preset === name ? ' is-current' : ''}`}
            aria-pressed={prefs.preset === name ? 'true' : 'false'}
            onClick={() => choosePreset(name)}
          >
            {t(`speed.p.${name}`)}
          </button>
        ))}
      </div>
      {prefs.preset === 'auto' && <p class="hint">{t('speed.autoHint', { preset: recommended })}</p>}

      <div class="rows">
        <Row title={t('speed.continuous')} text={t('speed.continuousText')}>
          <Toggle
            label={t('speed.continuous')}
            value={effective.continuous}
            onToggle={(on) => change({ continuous: on, watch_ms: clampWatch(effective.watch_ms, on) })}
          />
        </Row>
        <Row title={t('speed.watch')} text={t('speed.watchText')}>
          <input
            type="range"
            aria-label={t('speed.watch')}
            min={limits.min}
            max={limits.max}
            step={watchStep(effective.watch_ms)}
            value={effective.watch_ms}
            onInput={(event) => change({ watch_ms: clampWatch(event.currentTarget.value, effective.continuous) })}
          />
          <NumberBox
            label={t('speed.watch')}
            value={effective.watch_ms}
            text={String(effective.watch_ms)}
            unit="ms"
            onCommit={(text) => change({ watch_ms: clampWatch(text.replace(',', '.'), effective.continuous) })}
          />
        </Row>
        <Row title={t('speed.same')} text={t('speed.sameText')}>
          <Toggle label={t('speed.same')} value={effective.same_for_all} onToggle={(on) => change({ same_for_all: on })} />
        </Row>
        {(effective.same_for_all ? ['all'] : ['still', 'animated', 'market']).map((name) => (
          <Row key={name} title={t(`speed.${name}`)} text={t(`speed.${name}Text`)}>
            <SecondsField label={t(`speed.${name}`)} ms={effective[`${name}_ms`]} onChange={(ms) => change({ [`${name}_ms`]: ms })} />
          </Row>
        ))}
      </div>
      <p class="hint">
        {t('speed.cost', { looks: looksPerSecond(effective.watch_ms), read: READ_SECONDS })} {t('speed.match', { seconds: MATCH_CHECK_SECONDS })}
      </p>
    </div>
  );
}

/** A text box that takes effect when left or on Enter; it shows the value again afterwards. */
function NumberBox({ label, value, text, unit, onCommit }) {
  return (
    <label class="number-box">
      <input
        key={`${value}`}
        type="text"
        inputMode="decimal"
        aria-label={label}
        defaultValue={text}
        onBlur={(event) => onCommit(event.currentTarget.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') event.currentTarget.blur();
        }}
      />
      <span class="unit">{unit}</span>
    </label>
  );
}

/** A time edited in seconds: a slider over 0–5 s and a box that takes 0–10 s. */
function SecondsField({ label, ms, onChange }) {
  const seconds = ms / 1000;
  return (
    <>
      <input
        type="range"
        aria-label={label}
        min="0"
        max="5"
        step="0.05"
        value={Math.min(5, seconds)}
        onInput={(event) => onChange(Math.round(Number(event.currentTarget.value) * 1000))}
      />
      <NumberBox
        label={label}
        value={ms}
        text={formatDecimal(seconds, 2)}
        unit="s"
        onCommit={(text) => onChange(secondsToMs(text))}
      />
    </>
  );
}
