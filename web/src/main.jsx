import './styles/app.css';
import { render } from 'preact';
import { readSetting, THEME } from './shell/settings.js';
import { Shell } from './shell/Shell.jsx';
import { chooseView } from './shell/view.js';
import { startLauncherReads } from './views/LauncherView.jsx';

const view = chooseView(window.location.search);
// Home's first reads go out before the page renders, so their answers can make the first frame.
if (view === 'launcher') startLauncherReads();
const page = document.documentElement;
// Both attributes are in place before the first paint: the style sheet keys on them.
page.dataset.view = view;
page.dataset.theme = readSetting(THEME);
render(<Shell view={view} />, document.getElementById('root'));
