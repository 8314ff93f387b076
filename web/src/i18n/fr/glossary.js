// Les mots que plusieurs textes partagent : les termes du jeu tels que la version française les
// affiche, les noms des boutons de Kestavo et les noms des touches.

export const g = Object.freeze({
  game: 'FC 27',
  ut: 'Ultimate Team',
  webApp: 'Web App EA',
  mainMenu: 'menu principal',
  gallery: 'Galerie',
  club: 'club',
  swapPlayer: 'Échanger le joueur',
  confirmChanges: 'Confirmer les modifications',
  autoComplete: 'Remplissage auto',
  newItems: 'Nouveaux objets',
  transferMarket: 'Marché des transferts',
  viewCreate: 'Affichage / Créer',
  fullscreen: 'Plein écran',
  borderless: 'Sans bordure',
  windowed: 'Fenêtré',
  buyNext: 'À acheter',
  syncOnly: 'Synchroniser seulement',
  syncClub: 'Synchroniser le club',
  ctrl: 'Ctrl',
  shift: 'Maj',
  enter: 'Entrée',
  esc: 'Échap',
});
