// Quorvel's stage layers on the map page: the open and clear circles of the waypoints, the
// speed zones over the track line and the note numbers beside the waypoint dots. They have
// sources and layers of their own, added once the page's style is there; the program gives
// them their data through window.setStageOverlay and never touches the track's sources.
(function () {
  'use strict';

  var PARTS = { circles: 'stage-circles', zones: 'stage-zones', numbers: 'stage-numbers' };
  var IMAGE_PREFIX = 'qv-note-';
  var empty = function () { return { type: 'FeatureCollection', features: [] }; };

  // What the program gave last, kept so a style that comes later (or again) shows it.
  var given = { circles: empty(), zones: empty(), numbers: empty() };

  function theMap() { return window.map || null; }

  function styleHasTrack(m) {
    try { return !!m.getSource('track-points'); } catch (e) { return false; }
  }

  // The style offers no glyphs (the page has no font server, and none offline), so a note
  // number is drawn as a small picture of its own.
  function numberImage(label) {
    var ratio = Math.max(1, Math.min(3, window.devicePixelRatio || 1));
    var font = 'bold ' + 11 * ratio + 'px sans-serif';
    var c = document.createElement('canvas');
    var g = c.getContext('2d');
    g.font = font;
    var pad = 3 * ratio, h = 15 * ratio;
    var w = Math.ceil(Math.max(h, g.measureText(label).width + 2 * pad));
    c.width = w;
    c.height = h;
    g.fillStyle = 'rgba(255,255,255,0.92)';
    g.strokeStyle = '#b71c1c';
    g.lineWidth = ratio;
    g.beginPath();
    g.rect(ratio / 2, ratio / 2, w - ratio, h - ratio);
    g.fill();
    g.stroke();
    g.font = font;
    g.fillStyle = '#1a1a1a';
    g.textAlign = 'center';
    g.textBaseline = 'middle';
    g.fillText(label, w / 2, h / 2 + ratio / 2);
    return { image: g.getImageData(0, 0, w, h), ratio: ratio };
  }

  function addNumberImage(m, id) {
    if (id.indexOf(IMAGE_PREFIX) !== 0 || m.hasImage(id)) return;
    var drawn = numberImage(id.slice(IMAGE_PREFIX.length));
    m.addImage(id, drawn.image, { pixelRatio: drawn.ratio });
  }

  function addNumberImages(m, fc) {
    var fs = fc && fc.features || [];
    for (var i = 0; i < fs.length; i++) {
      var label = fs[i] && fs[i].properties && fs[i].properties.label;
      if (typeof label === 'string' && label) addNumberImage(m, IMAGE_PREFIX + label);
    }
  }

  function beforeLayer(m, id) { return m.getLayer(id) ? id : undefined; }

  function install() {
    var m = theMap();
    if (!m || !styleHasTrack(m) || m.getSource(PARTS.circles)) return;
    for (var part in PARTS) m.addSource(PARTS[part], { type: 'geojson', data: empty() });
    // The circles lie under the track, the zones over its line but under its points, the
    // numbers over the waypoint dots.
    var underTrack = beforeLayer(m, 'track-line');
    m.addLayer({ id: 'stage-clear-fill', type: 'fill', source: PARTS.circles,
                 filter: ['==', ['get', 'ring'], 'clear'],
                 paint: { 'fill-color': '#ff1744', 'fill-opacity': 0.12 } }, underTrack);
    m.addLayer({ id: 'stage-open-circles', type: 'line', source: PARTS.circles,
                 filter: ['==', ['get', 'ring'], 'open'],
                 paint: { 'line-color': '#ffd600', 'line-width': 2, 'line-dasharray': [3, 2] } }, underTrack);
    m.addLayer({ id: 'stage-clear-circles', type: 'line', source: PARTS.circles,
                 filter: ['==', ['get', 'ring'], 'clear'],
                 paint: { 'line-color': '#ff1744', 'line-width': 2 } }, underTrack);
    var underPoints = beforeLayer(m, 'track-points');
    m.addLayer({ id: 'stage-zones', type: 'line', source: PARTS.zones, filter: ['==', ['get', 'closed'], true],
                 layout: { 'line-join': 'round', 'line-cap': 'round' },
                 paint: { 'line-color': '#ff6d00', 'line-width': 6 } }, underPoints);
    // A zone no FZ closes yet is drawn broken.
    m.addLayer({ id: 'stage-zones-open', type: 'line', source: PARTS.zones, filter: ['!=', ['get', 'closed'], true],
                 layout: { 'line-join': 'round' },
                 paint: { 'line-color': '#ff6d00', 'line-width': 6, 'line-dasharray': [1.5, 1] } }, underPoints);
    m.addLayer({ id: 'stage-numbers', type: 'symbol', source: PARTS.numbers,
                 layout: { 'icon-image': ['concat', IMAGE_PREFIX, ['get', 'label']],
                           'icon-anchor': 'left', 'icon-offset': [9, 0], 'icon-padding': 1 } },
               beforeLayer(m, 'selected-point'));
    for (var p in PARTS) show(m, p);
  }

  function show(m, part) {
    var src = m.getSource(PARTS[part]);
    if (!src) return;
    if (part === 'numbers') addNumberImages(m, given.numbers);
    src.setData(given[part]);
  }

  // The program's entry: an object with any of "circles", "zones", "numbers", each a GeoJSON
  // FeatureCollection that replaces what that part showed; a part left out stays as it is.
  window.setStageOverlay = function (parts) {
    if (!parts || typeof parts !== 'object') return false;
    var m = theMap();
    for (var part in PARTS) {
      if (!Object.prototype.hasOwnProperty.call(parts, part)) continue;
      var fc = parts[part];
      given[part] = fc && fc.type === 'FeatureCollection' && Array.isArray(fc.features) ? fc : empty();
      if (m && m.getSource(PARTS[part])) show(m, part);
    }
    return true;
  };

  function attach() {
    var m = theMap();
    if (!m) return;  // no map library or no WebGL: the page says so itself
    m.on('style.load', install);
    m.on('styleimagemissing', function (e) { if (e && typeof e.id === 'string') addNumberImage(m, e.id); });
    install();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', attach);
  else attach();
})();
