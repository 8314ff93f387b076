// Palabras que comparten varios textos: los términos del juego tal como los muestra la versión
// en español, los nombres de los botones de Kestavo y los nombres de las teclas.

export const g = Object.freeze({
  game: 'FC 27',
  ut: 'Ultimate Team',
  webApp: 'Web App de EA',
  mainMenu: 'menú principal',
  gallery: 'Galería',
  club: 'club',
  swapPlayer: 'Cambiar jugador',
  confirmChanges: 'Confirmar cambios',
  autoComplete: 'Autocompletar',
  newItems: 'Objetos nuevos',
  transferMarket: 'Mercado de transferencias',
  viewCreate: 'Vista / Crear',
  fullscreen: 'Pantalla completa',
  borderless: 'Sin bordes',
  windowed: 'Ventana',
  buyNext: 'Próximas compras',
  syncOnly: 'Solo sincronizar',
  syncClub: 'Sincronizar club',
  ctrl: 'Ctrl',
  shift: 'Mayús',
  enter: 'Intro',
  esc: 'Esc',
});
