// Home: the hero panel (the first matching state decides what it asks of the user), the line with
// the last action's result, and the status tiles.
import { errorText, relativeTime, translate as t } from '../../i18n/index.js';
import { Icon } from '../../shared/Icon.jsx';
import { coreApi } from '../../shell/coreApi.js';
import { HINTED_SESSIONS, heroKind } from './logic.js';
import { MessageLine } from './MessageLine.jsx';

export function Home({ state, runAction, setLaunchRequested, onDismissSuggestion }) {
  return (
    <section class="page home">
      <Hero state={state} runAction={runAction} setLaunchRequested={setLaunchRequested} onDismissSuggestion={onDismissSuggestion} />
      <MessageLine message={state.message} />
      {!state.syncActive && <Tiles state={state} runAction={runAction} />}
    </section>
  );
}

function Hero({ state, runAction, setLaunchRequested, onDismissSuggestion }) {
  const kind = heroKind(state);
  const { busy } = state;
  let title;
  let body;
  if (kind === 'error') {
    title = t('ln.error.title');
    body = <p class="hero-text">{errorText(state.bridgeError)}</p>;
  } else if (kind === 'pair') {
    title = t('ln.pair.title');
    body = (
      <>
        <p class="hero-text">{t('ln.pair.text')}</p>
        <p class="pair-code" aria-label={state.bridge.pairing_code}>
          {state.bridge.pairing_code}
        </p>
        <button type="button" class="link" onClick={() => coreApi.openSite('/download').catch(() => {})}>
          <Icon name="download" />
          {t('ln.pair.get')}
        </button>
      </>
    );
  } else if (kind === 'sync') {
    const items = state.summary?.item_count ?? 0;
    title = t('ln.sync.title');
    body = (
      <>
        <p class="hero-text">{t('ln.sync.text')}</p>
        <ol class="steps">
          <Step status="done" text={t('ln.sync.step.open')} />
          {items === 0 ? (
            <Step status="active" text={t('ln.sync.step.signIn')} />
          ) : (
            <Step status="active" text={t('ln.sync.step.reading')} detail={t('ln.sync.step.items', { count: items })} />
          )}
          <Step status="todo" text={t('ln.sync.step.done')} />
        </ol>
        {(state.gameRunning || state.launchRequested) && (
          <div class="callout warn" role="note">
            <Icon name="warning" />
            <div>
              <strong>{t('ln.sync.warnTitle')}</strong> {t('ln.sync.warn')}
            </div>
          </div>
        )}
        <div class="actions">
          <button
            type="button"
            class="button"
            disabled={busy}
            onClick={() => {
              setLaunchRequested(false);
              runAction(() => coreApi.cancelSync());
            }}
          >
            {t('ln.sync.stop')}
          </button>
        </div>
      </>
    );
  } else if (kind === 'match') {
    title = t('ln.match.title');
    body = <p class="hero-text">{t('ln.match.text')}</p>;
  } else if (kind === 'running') {
    title = t('ln.running.title');
    body = (
      <>
        <p class="hero-text">{t('ln.running.text')}</p>
        <div class="actions">
          <button type="button" class="button primary" disabled={busy || !state.canSync} onClick={() => runAction(() => coreApi.startSync())}>
            <Icon name="sync" />
            {t('ln.running.sync')}
          </button>
        </div>
        {HINTED_SESSIONS.has(state.session) && <p class="hint">{t(`session.hint.${state.session}`)}</p>}
      </>
    );
  } else {
    title = t('ln.ready.title');
    body = (
      <>
        <p class="hero-text">{t('ln.ready.text')}</p>
        {state.syncSuggested && (
          <div class="callout" role="note">
            <Icon name="sync" />
            <div>
              <strong>{t('ln.suggest.title')}</strong> {t('ln.suggest.text')}
            </div>
            <button type="button" class="button small" onClick={onDismissSuggestion}>
              {t('ln.suggest.dismiss')}
            </button>
          </div>
        )}
        <div class="actions">
          <button
            type="button"
            class="button primary large"
            disabled={busy}
            onClick={() => {
              setLaunchRequested(true);
              runAction(() => coreApi.syncAndLaunch());
            }}
          >
            <Icon name="play" />
            {t('ln.launch')}
          </button>
          <button type="button" class="button" disabled={busy || !state.canSync} onClick={() => runAction(() => coreApi.startSync())}>
            <Icon name="sync" />
            {t('ln.syncOnly')}
          </button>
        </div>
        <p class="hint">
          {state.summary?.synced_at != null
            ? t('ln.alreadySynced', { age: relativeTime(state.summary.synced_at) })
            : t('ln.notSyncedYet')}{' '}
          <button type="button" class="link" disabled={busy} onClick={() => runAction(() => coreApi.launchGame(), 'game.launching')}>
            {t('ln.launchOnly')}
          </button>
        </p>
      </>
    );
  }
  return (
    <section class={`hero hero-${kind}`} aria-labelledby="hero-title">
      <h1 id="hero-title">{title}</h1>
      {body}
    </section>
  );
}

/** @param {{ status: string, text: string, detail?: string }} props */
function Step({ status, text, detail }) {
  return (
    <li class={`step is-${status}`}>
      <span class="step-mark" aria-hidden="true">
        {status === 'done' ? <Icon name="check" /> : null}
      </span>
      <span class="step-text">{text}</span>
      {detail && <span class="step-detail">{detail}</span>}
    </li>
  );
}

/** @param {{ label: string, value: string, good: boolean, text: string, action?: import('preact').ComponentChildren }} props */
function Tile({ label, value, good, text, action }) {
  return (
    <section class="tile" aria-label={label}>
      <h2 class="tile-label">{label}</h2>
      <p class="tile-value">
        <span class={`dot${good ? ' is-good' : ''}`} aria-hidden="true" />
        {value}
      </p>
      <p class="tile-text">{text}</p>
      {action}
    </section>
  );
}

function Tiles({ state, runAction }) {
  const { bridge, paired, outdated, setup, setupError, summary, busy, gameRunning } = state;
  const live = paired && bridge?.extension_live;

  let extensionValue;
  let extensionText;
  if (outdated) {
    extensionValue = t('tile.extension.outdated', { version: bridge.extension_latest });
    extensionText = t('tile.extension.outdatedText');
  } else if (paired) {
    extensionValue = live ? t('status.connected') : bridge.browser_running ? t('tile.extension.silent') : t('tile.extension.waiting');
    extensionText = live ? t('tile.extension.text') : bridge.browser_running ? t('tile.extension.silentText') : t('tile.extension.waitingText');
  } else {
    extensionValue = t('status.notConnected');
    extensionText = t('tile.extension.text');
  }
  const download = outdated || (paired && !live && bridge?.browser_running);

  let modeValue;
  if (setupError && !setup) modeValue = t('mode.unknown');
  else if (!setup) modeValue = '…';
  else modeValue = setup.exists ? t(`mode.${setup.mode}`) : t('status.setupMissing');
  const canFix = setup?.exists && setup.mode !== 'borderless';

  return (
    <div class="tiles">
      <Tile
        label={t('status.extension')}
        value={extensionValue}
        good={paired && !outdated && live}
        text={extensionText}
        action={
          download && (
            <button type="button" class="link" onClick={() => coreApi.openSite('/download').catch(() => {})}>
              <Icon name="download" />
              {t('tile.extension.get')}
            </button>
          )
        }
      />
      <Tile
        label={t('status.displayMode')}
        value={modeValue}
        good={state.borderless}
        text={setupError ? errorText(setupError) : t('tile.mode.text')}
        action={
          canFix && (
            <button
              type="button"
              class="button small"
              disabled={busy || gameRunning}
              onClick={() => runAction(() => coreApi.setBorderless(), 'borderless.done')}
            >
              {gameRunning ? t('borderless.closeFirst') : t('tile.mode.fix')}
            </button>
          )
        }
      />
      <Tile
        label={t('tile.club')}
        value={
          summary?.synced_at != null
            ? `${t('status.players', { count: summary.player_count })} · ${relativeTime(summary.synced_at)}`
            : t('tile.club.never')
        }
        good={summary?.synced_at != null}
        text={t('tile.club.text')}
      />
    </div>
  );
}
