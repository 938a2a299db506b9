// The worksite map on the watch's face: the region on a coordinate grid (no tiles offline) with the
// grid's degrees at the edges, its centre marked, a scale bar in kilometres, and the pins.
import { el } from './dom.js';

const SVG = 'http://www.w3.org/2000/svg';

function svg(tag, attributes) {
  const node = document.createElementNS(SVG, tag);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, String(value));
  return node;
}

// The map: the region on a coordinate grid (no tiles offline) with the grid's degrees at the
// edges, its centre marked, a scale bar in kilometres, and the pins as markers; pins at one place
// show their count. Redrawn only when its region or pins changed.
const KM_PER_DEGREE = 111.32;

function niceLength(maxKm) {
  const steps = [0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000];
  let best = steps[0];
  for (const step of steps) if (step <= maxKm) best = step;
  return best;
}

function degrees(value) {
  return Number(value).toFixed(4).replace('-', '\u2212');
}

export function updateMap(node, object) {
  const drawn = JSON.stringify([object.region, object.pins]);
  if (node.dataset.drawn === drawn) return;
  node.dataset.drawn = drawn;
  node.replaceChildren();
  const region = object.region;
  const pins = object.pins || [];
  node.dataset.pins = String(pins.length);
  if (!region) {
    node.appendChild(el('div', 'map-empty', pins.length ? `No region, ${pins.length} pins` : 'No region'));
    return;
  }
  const size = 200;
  const picture = svg('svg', { viewBox: `0 0 ${size} ${size}`, class: 'map-grid', role: 'img' });
  const lat = Number(region.center.latitude);
  const lon = Number(region.center.longitude);
  const dLat = Math.max(Number(region.span.latitudeDelta), 1e-9);
  const dLon = Math.max(Number(region.span.longitudeDelta), 1e-9);
  const toX = (longitude) => ((Number(longitude) - (lon - dLon / 2)) / dLon) * size;
  const toY = (latitude) => (((lat + dLat / 2) - Number(latitude)) / dLat) * size;
  const lines = 4;
  for (let i = 0; i <= lines; i += 1) {
    const at = (size * i) / lines;
    picture.appendChild(svg('line', { x1: at, y1: 0, x2: at, y2: size, class: 'grid-line' }));
    picture.appendChild(svg('line', { x1: 0, y1: at, x2: size, y2: at, class: 'grid-line' }));
    if (i > 0 && i < lines) {
      const latText = svg('text', { x: 2, y: at - 2, class: 'grid-text' });
      latText.textContent = degrees(lat + dLat / 2 - (dLat * i) / lines);
      picture.appendChild(latText);
      const lonText = svg('text', { x: at + 2, y: size - 3, class: 'grid-text' });
      lonText.textContent = degrees(lon - dLon / 2 + (dLon * i) / lines);
      picture.appendChild(lonText);
    }
  }
  const mid = size / 2;
  picture.appendChild(svg('path', {
    d: `M ${mid - 6} ${mid} H ${mid + 6} M ${mid} ${mid - 6} V ${mid + 6}`, class: 'map-centre',
  }));
  // The scale: a bar of a round number of kilometres, at most a third of the width.
  const kmWide = dLon * KM_PER_DEGREE * Math.cos((lat * Math.PI) / 180);
  if (kmWide > 0) {
    const km = niceLength(kmWide / 3);
    const width = (km / kmWide) * size;
    picture.appendChild(svg('rect', { x: size - width - 8, y: 8, width, height: 4, class: 'scale-bar' }));
    const label = svg('text', { x: size - 8, y: 24, 'text-anchor': 'end', class: 'scale-text' });
    label.textContent = `${km} km`;
    picture.appendChild(label);
  }
  const places = new Map();
  for (const pin of pins) {
    const key = `${pin.latitude},${pin.longitude},${pin.color}`;
    const place = places.get(key) || { pin, count: 0 };
    place.count += 1;
    places.set(key, place);
  }
  for (const { pin, count } of places.values()) {
    const marker = svg('g', {
      class: `pin pin-${pin.color}`,
      transform: `translate(${toX(pin.longitude)} ${toY(pin.latitude)})`,
    });
    marker.appendChild(svg('path', { d: 'M 0 0 C -3 -7 -8 -10 -8 -15 A 8 8 0 1 1 8 -15 C 8 -10 3 -7 0 0 Z' }));
    marker.appendChild(svg('circle', { cx: 0, cy: -15, r: 3, class: 'pin-hole' }));
    const title = svg('title', {});
    title.textContent = `${pin.color} pin at ${pin.latitude}, ${pin.longitude}` +
      (count > 1 ? ` (${count} pins)` : '');
    marker.appendChild(title);
    if (count > 1) {
      const badge = svg('text', { x: 10, y: -18, class: 'pin-count' });
      badge.textContent = `\u00d7${count}`;
      marker.appendChild(badge);
    }
    picture.appendChild(marker);
  }
  node.appendChild(picture);
  node.appendChild(el('div', 'map-caption',
    `Centre ${degrees(lat)}, ${degrees(lon)} \u00b7 span ${Number(dLat.toFixed(6))}\u00b0 \u00d7 ` +
    `${Number(dLon.toFixed(6))}\u00b0 \u00b7 ${pins.length} ${pins.length === 1 ? 'pin' : 'pins'}`));
}
