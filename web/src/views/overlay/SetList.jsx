// The sets of the shown category, one row each: name, how full, tokens, score and grade.
import { translate as t, formatNumber } from '../../i18n/index.js';
import { GradeDiamond } from '../../shared/GradeDiamond.jsx';
import { pure } from '../../shared/pure.js';
import { Points } from './Cards.jsx';
import { regradeHint } from './logic.js';

/** @typedef {import('../../shell/coreTypes').SetSummary} SetSummary */

// A row is drawn again only when its set, place, state or the language changed.
const SetRow = pure(function SetRow({ set, index, active, onChoose }) {
  const filled = Math.min(set.collected, set.slots);
  const percent = set.slots > 0 ? Math.round((filled / set.slots) * 100) : 0;
  const listedSame = typeof set.listed?.score === 'number' && set.listed.score === set.score;
  return (
    <button
      type="button"
      class={`set-row${active ? ' is-active' : ''}`}
      style={{ '--i': index }}
      data-set-key={set.key}
      aria-current={active ? 'true' : undefined}
      onClick={() => onChoose(set.key)}
    >
      <span class="set-row-text">
        <span class="set-name">{set.name}</span>
        <span class="set-facts">
          <span>
            {formatNumber(filled)}/{formatNumber(set.slots)}
          </span>
          {set.max_tokens > 0 && (
            <span class="set-tokens" title={t('overlay.tokensOf', { count: set.tokens, max: set.max_tokens })}>
              ◆ {formatNumber(set.tokens)}/{formatNumber(set.max_tokens)}
            </span>
          )}
          <Points value={set.score} />
          {listedSame && (
            <span class="set-flag" title={t('overlay.listedSame')}>
              ✓
            </span>
          )}
          {regradeHint(set) && (
            <span class="set-flag is-regrade" title={t('overlay.regradeHint')}>
              ↻
            </span>
          )}
        </span>
        <span class="set-bar" aria-hidden="true">
          <span class="set-bar-fill" style={{ '--fill': `${percent}%` }} />
        </span>
      </span>
      <GradeDiamond grade={set.grade?.grade ?? null} size={30} />
    </button>
  );
});

/** The rows of `sets`; `shownKey` is the set on show, `locale` the language they are written in. */
export function SetList({ sets, shownKey, onChoose, locale }) {
  return (
    <nav class="set-list" aria-label={t('overlay.sets')}>
      {sets.map((set, index) => (
        <SetRow key={set.key} set={set} index={index} active={set.key === shownKey} onChoose={onChoose} locale={locale} />
      ))}
    </nav>
  );
}
