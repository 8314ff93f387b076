// Card versions by the Web App's rareflag id: the name the game gives the version and the colour
// family its cards are drawn in. An id without a row (and a card without one) is "special".

/** @type {Readonly<Record<number, readonly [string, string]>>} */
const RARITIES = Object.freeze({
  2: ['Locked Items', 'special'],
  3: ['Team of the Week', 'totw'],
  4: ['ICON Swaps', 'icon'],
  5: ['Team of the Year', 'toty'],
  6: ['On This Day Hero', 'hero'],
  7: ['On This Day Icon', 'icon'],
  8: ['Star Performer', 'performer'],
  9: ['Base Hall of FUT', 'hof'],
  10: ['Hall of FUT: Unleashed', 'hof'],
  11: ['Team of the Season', 'tots'],
  12: ['Base Icon', 'icon'],
  13: ['Complete Founder Evolution', 'evo'],
  14: ['Knockout Royalty Hero', 'hero'],
  15: ['Knockout Royalty ICON', 'icon'],
  16: ['FUTTIES', 'special'],
  17: ['FC Pro Champs Evo', 'champions'],
  18: ['Festival of Football ICON', 'icon'],
  19: ['FUT Champions', 'champions'],
  20: ['FoF: Answer the Call', 'special'],
  21: ['Prime Hero', 'hero'],
  22: ['Destined for Glory', 'glory'],
  23: ['Future Stars Hero', 'hero'],
  24: ['Squad Building Challenge', 'special'],
  25: ['End Of An Era', 'flashback'],
  26: ['UCL Primetime Hero', 'hero'],
  27: ['UWCL Primetime Hero', 'hero'],
  28: ['Festival of Football: Captains', 'special'],
  30: ['FUT Birthday', 'birthday'],
  31: ['UEFA Women\'s Champions League Primetime', 'uefa'],
  32: ['UEFA Women\'s Champions League Road to the Final', 'uefa'],
  33: ['Thunderstruck', 'special'],
  34: ['FC Pro Live', 'special'],
  35: ['Winter Wildcards ICON', 'icon'],
  36: ['Journey of Nations', 'special'],
  38: ['FC Pro Leagues Live', 'special'],
  42: ['POTM Bundesliga', 'potm-bl'],
  43: ['POTM Premier League', 'potm-pl'],
  44: ['VBL Power Item', 'special'],
  45: ['Gallery Excellence', 'excellence'],
  46: ['UEFA Europa League Primetime', 'uefa'],
  47: ['UEFA Champions League Common', 'uefa'],
  48: ['UEFA Champions League Rare', 'uefa'],
  49: ['Winter Wildcards Hero', 'hero'],
  50: ['UEFA Champions League Primetime', 'uefa'],
  51: ['Flashback', 'flashback'],
  52: ['Winter Wildcards Seasonal Excellence', 'excellence'],
  53: ['Winter Wildcards ICON Red', 'icon'],
  54: ['Winter Wildcards Hero Red', 'hero'],
  55: ['Knockout Royalty', 'special'],
  56: ['Limited Edition Noble', 'special'],
  57: ['Showdown Upgrade', 'showdown'],
  58: ['Showdown', 'showdown'],
  59: ['CONMEBOL Sudamericana MOTM', 'special'],
  60: ['In-Progress Evolution', 'evo'],
  61: ['Evolutions I', 'evo'],
  62: ['Festival of Football Showdown', 'showdown'],
  63: ['Festival of Football Showdown Upgrade', 'showdown'],
  64: ['TOTY Honourable Mentions', 'toty'],
  65: ['TOTS Honourable Mentions', 'tots'],
  66: ['Future Stars Evolution', 'futurestars'],
  67: ['Future Stars Academy', 'futurestars'],
  68: ['Premium World Tour', 'special'],
  69: ['Ads & Sponsorships', 'ads'],
  70: ['World Tour EVO', 'evo'],
  71: ['Future Stars', 'futurestars'],
  72: ['Base Hero', 'hero'],
  76: ['Trophy Titans ICON', 'icon'],
  77: ['Trophy Titans Hero', 'hero'],
  78: ['Summer Stars Tournament Winners', 'special'],
  79: ['POTM Ligue 1', 'potm-ligue1'],
  80: ['Team of the Year Honourable Mentions Hero', 'hero'],
  81: ['Classic XI Hero', 'hero'],
  82: ['Unbreakables', 'special'],
  83: ['Unbreakables Hero', 'hero'],
  85: ['Unbreakables ICON', 'icon'],
  86: ['POTM LALIGA EA SPORTS', 'potm-laliga'],
  87: ['Squad Foundations', 'foundations'],
  88: ['Unbreakables Evolution', 'evo'],
  89: ['ICON SWAPS 1', 'icon'],
  90: ['Moments', 'moments'],
  91: ['World Tour', 'special'],
  94: ['Festival of Football: Star Performer', 'performer'],
  95: ['Festival of Football: Summer Stars Red', 'special'],
  96: ['Joga Bonito', 'special'],
  97: ['Joga Bonito Hero', 'hero'],
  98: ['Festival of Football: National Pride', 'special'],
  99: ['Epic', 'special'],
  100: ['Vintage', 'flashback'],
  101: ['Limited Edition Epic', 'special'],
  102: ['Limited Edition Legendary', 'special'],
  103: ['Festival of Football: National Pride Red', 'special'],
  104: ['Festival of Football: Glory Hunters Red', 'special'],
  105: ['UEFA Conference League Primetime', 'uefa'],
  106: ['Festival of Football: Phenoms Red', 'special'],
  107: ['Festival of Football: Path to Glory', 'special'],
  108: ['Time Warp', 'flashback'],
  109: ['Festival of Football: Glory Hunters', 'special'],
  110: ['Season Ladder Excellence', 'excellence'],
  111: ['Fantasy FC', 'special'],
  112: ['Time Warp ICON', 'icon'],
  113: ['Fantasy FC Live', 'special'],
  114: ['POTM Serie A', 'potm-seriea'],
  115: ['POTM Eredevisie', 'potm-eredivisie'],
  116: ['Festival of Football: Captains ICON', 'icon'],
  117: ['Winter Wildcards', 'special'],
  118: ['WINTER WILDCARDS', 'special'],
  119: ['FUTTIES Evolution', 'evo'],
  120: ['TOTS Breakthrough', 'tots'],
  121: ['Standard', 'special'],
  122: ['Legendary', 'special'],
  124: ['UEFA Champions League Road to the Final', 'uefa'],
  125: ['UEFA Europa League Road to the Final', 'uefa'],
  126: ['UEFA Conference League Road to the Final', 'uefa'],
  127: ['Team of the Season Champions', 'tots'],
  128: ['Champions Mastery', 'champions'],
  129: ['Ones to Watch Retro 18', 'otw'],
  130: ['Ones to Watch Retro 19', 'otw'],
  131: ['Ones to Watch Retro 20', 'otw'],
  132: ['TOTY HM Evolution', 'toty'],
  133: ['TOTS Evolution', 'tots'],
  134: ['Fantasy FUT ON', 'special'],
  135: ['Fantasy FC Hero', 'hero'],
  136: ['TOTS Breakthrough Evolution', 'tots'],
  137: ['Festival of Football: Phenoms', 'special'],
  138: ['Festival of Football: Summer Stars', 'special'],
  139: ['FUTTIES ICON', 'icon'],
  140: ['FUT Birthday Retro 18', 'flashback'],
  141: ['FUT Birthday Retro 19', 'flashback'],
  142: ['FUT Birthday Retro 20', 'flashback'],
  145: ['World Cup Stories', 'special'],
  146: ['World Cup Phenoms', 'special'],
  147: ['FUT Birthday EVO', 'evo'],
  148: ['FUT Birthday Hero', 'hero'],
  149: ['FUT Birthday ICON', 'icon'],
  150: ['Ones to Watch', 'otw'],
  151: ['Ultimate Scream', 'special'],
  152: ['FUT Birthday Icon', 'icon'],
  153: ['Alternate Reality ICON', 'icon'],
  154: ['FUTTIES Hero', 'hero'],
  155: ['Team of the Year ICON', 'icon'],
  156: ['HISTORY MAKERS', 'special'],
  157: ['Thunderstruck ICON', 'icon'],
  158: ['FIFA WORLD CUP™', 'special'],
  160: ['Debut International Icon', 'icon'],
  161: ['Champion International Icon', 'icon'],
  162: ['FC Pro Open Champion ICON', 'icon'],
  163: ['eCL Champion ICON', 'icon'],
  164: ['FC Pro World Champion ICON', 'icon'],
  168: ['Ultimate Scream Hero', 'hero'],
  170: ['Future Stars ICON', 'icon'],
  171: ['UEFA Heroes (Mens)', 'hero'],
  172: ['UEFA Heroes (Womens)', 'hero'],
  177: ['POTM LIGA F', 'potm-ligaf'],
  180: ['UEFA Euro Path to Glory', 'special'],
  181: ['UEFA Euro Road to the Cup', 'special'],
  182: ['Nike Mad Ready', 'special'],
});

/** The colour families of card versions; each has its card colours in the style sheet. */
export const RARITY_FAMILIES = Object.freeze([...new Set(Object.values(RARITIES).map(([, family]) => family))].sort());

/**
 * A card version's name (null when the table has none) and colour family.
 * @param {number | null | undefined} rareflag
 * @returns {{ name: string | null, family: string }}
 */
export function rarityInfo(rareflag) {
  const row = typeof rareflag === 'number' && Object.prototype.hasOwnProperty.call(RARITIES, rareflag) ? RARITIES[rareflag] : null;
  return row ? { name: row[0], family: row[1] } : { name: null, family: 'special' };
}

/**
 * How a card is drawn: "special" for any version above the plain one (rareflag above 1), else by
 * its rating: gold from 75, silver from 65, bronze below (no rating counts as 0).
 * @param {{ rareflag?: number | null, rating?: number | null }} card
 * @returns {'special' | 'gold' | 'silver' | 'bronze'}
 */
export function cardTier(card) {
  if ((card.rareflag ?? 0) > 1) return 'special';
  const rating = card.rating ?? 0;
  if (rating >= 75) return 'gold';
  if (rating >= 65) return 'silver';
  return 'bronze';
}

/**
 * The style classes of a card element: its tier, its version's family when special, and "holo"
 * for a holographic card.
 * @param {{ rareflag?: number | null, rating?: number | null, holo?: boolean }} card
 */
export function cardClasses(card) {
  const tier = cardTier(card);
  const classes = ['card', `tier-${tier}`];
  if (tier === 'special') classes.push(`rarity-${rarityInfo(card.rareflag).family}`);
  if (card.holo) classes.push('holo');
  return classes.join(' ');
}
