// One set in full: its head, score and what it still needs, what to do in game, the best
// selection with its swaps, rewards, bonus tags, the lineup and the most valuable missing cards.
import { translate as t, formatNumber } from '../../i18n/index.js';
import { GradeDiamond } from '../../shared/GradeDiamond.jsx';
import { pure } from '../../shared/pure.js';
import { CardChip, CardInfo, CardMenu, MiniCard, Points } from './Cards.jsx';
import {
  ALL_DONE_KEY,
  bestSelectionCards,
  emptyCells,
  gap,
  inGameSteps,
  intoIds,
  lineupKey,
  missingKey,
  regradeHint,
  rewardSteps,
  scoreLabel,
  scoreNote,
  tagTone,
} from './logic.js';

/** @typedef {import('../../shell/coreTypes').SetSummary} SetSummary */

const KIND_KEYS = { club: 'overlay.kindClub', rarity: 'overlay.kindRarity' };

function Head({ set }) {
  return (
    <div class="detail-head">
      <div class="detail-title">
        <div class="kicker">
          {t(KIND_KEYS[set.kind] ?? 'overlay.kindLeague')} · {t('overlay.tokensOf', { count: set.tokens, max: set.max_tokens })}
        </div>
        <h2>{set.name}</h2>
        <div class="muted">{t('overlay.collectedOf', { collected: set.collected, total: set.total })}</div>
      </div>
      <GradeDiamond grade={set.grade?.grade ?? null} size={84} />
    </div>
  );
}

function ScorePanel({ set }) {
  const { label, hint } = scoreLabel(set);
  const note = scoreNote(set);
  return (
    <section class="score-panel" title={t(hint)}>
      <div class="score-label">{t(label)}</div>
      <Points value={set.score} class="score-value" />
      <div class="score-parts">
        <span>
          {t('overlay.base')} {formatNumber(set.base)}
        </span>
        <span>
          {t('overlay.bonus')} {formatNumber(set.bonus)}
        </span>
      </div>
      <div class="score-note">{t(note.key, note.values)}</div>
    </section>
  );
}

function RegradeNote({ set, hint }) {
  return (
    <section class="callout regrade-note">
      <div>
        <span class="regrade-mark" aria-hidden="true">
          ↻
        </span>{' '}
        <strong>{t('overlay.regradeTitle')}</strong>{' '}
        {hint.cards > 0 && t('overlay.regradeCards', { count: hint.cards })}
        {hint.cards > 0 && hint.points > 0 && ' · '}
        {hint.points > 0 && t('overlay.regradePoints', { points: hint.points })}
      </div>
      {set.swaps.length === 0 && !set.from_ingame && (
        <>
          <div>{t('overlay.regradeSelection', { count: set.lineup.length })}</div>
          <div class="chips">
            {set.lineup.map((card) => (
              <CardChip key={lineupKey(card)} card={card} />
            ))}
          </div>
        </>
      )}
    </section>
  );
}

const STEP_MARKS = { done: '✓', warn: '!', todo: '○' };

function InGameSteps({ steps }) {
  return (
    <section class="ingame">
      <h3>{t('ingame.title')}</h3>
      <ol class="ingame-steps">
        {steps.map((step) => (
          <li key={step.key} class={`ingame-step is-${step.state}`}>
            <span class="step-mark" aria-hidden="true">
              {STEP_MARKS[step.state]}
            </span>
            <span>{t(step.key, step.values)}</span>
          </li>
        ))}
      </ol>
    </section>
  );
}

function BestSelection({ set, focused, onAllDone }) {
  const more = gap(set);
  return (
    <section class="best">
      <div class="section-head">
        <h3>{t('best.title', { count: set.lineup.length })}</h3>
        {more > 0 && <Points value={more} sign="+" class="best-gain" />}
        <button
          type="button"
          class={`button small primary all-done${focused ? ' is-focused' : ''}`}
          data-focus-key={ALL_DONE_KEY}
          title={t('swaps.doneHint')}
          onClick={onAllDone}
        >
          ✓ {t('swaps.allDone')}
        </button>
      </div>
      <p class="muted">{t('best.overlayHint', { count: intoIds(set).length })}</p>
      <div class="chips">
        {bestSelectionCards(set).map(({ card, putIn }, index) => (
          <CardChip key={index} card={card} putIn={putIn} />
        ))}
      </div>
    </section>
  );
}

function Rewards({ set }) {
  return (
    <section class="rewards">
      <h3>
        {t('overlay.rewards')}
        {!set.verified && <span class="muted"> · {t('overlay.unverified')}</span>}
      </h3>
      <ol class="reward-steps">
        {rewardSteps(set).map(({ step, reached, next }) => (
          <li key={step.grade} class={`reward${reached ? ' is-reached' : ''}${next ? ' is-next' : ''}`}>
            <GradeDiamond grade={step.grade} size={34} />
            <Points value={step.score} />
            <span class="reward-tokens">{step.tokens > 0 ? t('overlay.tokens', { count: step.tokens }) : '–'}</span>
          </li>
        ))}
      </ol>
    </section>
  );
}

function Tags({ set }) {
  return (
    <section class="tags">
      {set.tags.map((tag) => {
        const key = `tag.${tag.id}`;
        const label = t(key) === key ? tag.name : t(key);
        return (
          <span key={tag.id} class={`tag tone-${tagTone(tag.id)}${tag.counts ? ' is-counted' : ''}`} title={`${formatNumber(tag.count)} · ${formatNumber(tag.pct)} %`}>
            {label}
            {tag.bonus > 0 && <span class="tag-bonus"> +{formatNumber(tag.bonus)}</span>}
          </span>
        );
      })}
    </section>
  );
}

/**
 * The detail of `set`. `focus`: the focused element's key (in the cards zone), `menu` and
 * `info`: the open card menu and card info, and the handlers the view gives the cards. Drawn
 * again only when one of these or the language (`locale`) changed.
 */
export const SetDetail = pure(function SetDetail({ set, focus, menu, info, onCard, onCardInfo, onMenuChoose, onAllDone }) {
  const hint = regradeHint(set);
  const steps = inGameSteps(set);
  const popups = (key, card, ghost) => (
    <>
      {menu?.key === key && <CardMenu card={menu.card} focusedIndex={menu.index} left={menu.left} onChoose={onMenuChoose} />}
      {info?.key === key && <CardInfo card={card} ghost={ghost} left={info.left} />}
    </>
  );
  return (
    <div class="set-detail">
      <Head set={set} />
      <ScorePanel set={set} />
      {hint && <RegradeNote set={set} hint={hint} />}
      {steps && <InGameSteps steps={steps} />}
      {set.swaps.length > 0 && <BestSelection set={set} focused={focus === ALL_DONE_KEY} onAllDone={onAllDone} />}
      {set.ladder.length > 0 && <Rewards set={set} />}
      {set.tags.length > 0 && <Tags set={set} />}
      {/* The cells are keyed by their place, not by their card: a step to another set patches the
          cells already there instead of building both grids anew. */}
      <section class="lineup">
        <h3>{t('overlay.lineup', { count: set.lineup.length, slots: set.slots })}</h3>
        <div class="card-grid">
          {set.lineup.map((card, index) => {
            const key = lineupKey(card);
            return (
              <div key={index} class="mini-cell">
                <MiniCard
                  card={card}
                  focusKey={key}
                  focused={focus === key}
                  onOpen={(element) => onCard(key, card, element)}
                  onInfo={(element) => onCardInfo(key, element)}
                >
                  {popups(key, card, false)}
                </MiniCard>
              </div>
            );
          })}
          {Array.from({ length: emptyCells(set) }, (_, index) => (
            <div key={set.lineup.length + index} class="mini-cell">
              <div class="mini-card is-empty" aria-hidden="true" />
            </div>
          ))}
        </div>
      </section>
      {set.top_missing.length > 0 && (
        <section class="top-missing">
          <h3>{t('overlay.topMissing')}</h3>
          <div class="card-grid">
            {set.top_missing.map((card, index) => {
              const key = missingKey(card);
              return (
                <div key={index} class="mini-cell">
                  <MiniCard
                    card={card}
                    ghost
                    focusKey={key}
                    focused={focus === key}
                    onOpen={(element) => onCard(key, card, element, true)}
                    onInfo={(element) => onCardInfo(key, element)}
                  >
                    {popups(key, card, true)}
                  </MiniCard>
                </div>
              );
            })}
          </div>
        </section>
      )}
    </div>
  );
});
