// The Help page's place in the launcher; what it explains (controls and their demos) is drawn by
// the help view, which fills this page.
import { translate as t } from '../../i18n/index.js';

export function HelpPage() {
  return (
    <section class="page help">
      <h1>{t('nav.help')}</h1>
    </section>
  );
}
