// The worklet's player on its own, under node (no browser: the same in every
// engine): what it writes for blocks of the card's frames, against the plain
// definition of linear interpolation over the frames queued.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, it } from 'node:test';
import vm from 'node:vm';

const source = readFileSync(new URL('../page/audio-worklet.js', import.meta.url), 'utf8');

// The processor class under a stand-in for the AudioWorkletGlobalScope.
function makeOutput(rate, channels, contextRate) {
  const scope = { sampleRate: contextRate, currentFrame: 0, messages: [] };
  scope.AudioWorkletProcessor = class {
    constructor() {
      this.port = { postMessage: (message) => scope.messages.push(message) };
    }
  };
  scope.registerProcessor = (name, processor) => {
    scope.Processor = processor;
  };
  vm.runInNewContext(source, scope);
  const node = new scope.Processor({ processorOptions: { rate, channels } });
  const send = (data) => node.port.onmessage({ data });
  return { node, send, scope };
}

// What the output should be: each frame the queued frames' value at the
// position reached, linear between a frame and the next (the last frame
// queued held), the last channel of the sound standing in for further ones.
function expected(samples, channels, step, lines, frames, muted) {
  const queued = samples.length / channels;
  const out = Array.from({ length: lines }, () => new Float32Array(frames));
  let offset = 0;
  let fraction = 0;
  for (let i = 0; i < frames && offset < queued; i++) {
    for (let c = 0; c < lines; c++) {
      const source = Math.min(c, channels - 1);
      const now = samples[offset * channels + source] / 32768;
      const value = offset + 1 < queued ? now + (samples[(offset + 1) * channels + source] / 32768 - now) * fraction : now;
      out[c][i] = muted ? 0 : value;
    }
    fraction += step;
    while (fraction >= 1 && offset < queued) {
      fraction -= 1;
      offset++;
    }
  }
  return { out, played: offset };
}

describe('the worklet\'s player', () => {
  const cases = [
    { name: 'stereo 44.1 kHz into 48 kHz, across blocks', rate: 44100, channels: 2, context: 48000, blocks: [300, 1024, 7], quanta: 12 },
    { name: 'mono into stereo, a faster context', rate: 22050, channels: 1, context: 48000, blocks: [128, 128], quanta: 6 },
    { name: 'a higher card rate than the context\'s, one-frame blocks', rate: 48000, channels: 2, context: 44100, blocks: [1, 1, 1, 500, 1], quanta: 6 },
    { name: 'running dry within a quantum', rate: 44100, channels: 2, context: 44100, blocks: [200], quanta: 3 },
    { name: 'muted: silence, the frames still played', rate: 44100, channels: 2, context: 48000, blocks: [1024, 1024], quanta: 8, muted: true },
  ];
  for (const { name, rate, channels, context, blocks, quanta, muted = false } of cases) {
    it(name, () => {
      const { node, send } = makeOutput(rate, channels, context);
      let seed = blocks.length * 7919 + rate;
      const random = () => {
        seed = (seed * 1103515245 + 12345) % 2147483648;
        return (seed % 65536) - 32768;
      };
      const all = [];
      for (const frames of blocks) {
        const block = Int16Array.from({ length: frames * channels }, random);
        all.push(...block);
        send({ type: 'block', samples: block });
      }
      send({ type: 'play', muted });
      const lines = 2;
      const got = Array.from({ length: lines }, () => []);
      for (let q = 0; q < quanta; q++) {
        const out = [Array.from({ length: lines }, () => new Float32Array(128))];
        assert.equal(node.process([], out), true);
        for (let c = 0; c < lines; c++) got[c].push(...out[0][c]);
      }
      const want = expected(all, channels, rate / context, lines, quanta * 128, muted);
      for (let c = 0; c < lines; c++) assert.deepEqual(got[c], [...want.out[c]], `channel ${c}`);
      assert.equal(node.played, want.played);
      assert.equal(node.queued, all.length / channels - want.played);
    });
  }

  it('holds still while held and reports what it has played', () => {
    const { node, send, scope } = makeOutput(44100, 2, 44100);
    send({ type: 'block', samples: new Int16Array(2048).fill(1000) });
    send({ type: 'play', muted: false });
    node.process([], [[new Float32Array(128), new Float32Array(128)]]);
    send({ type: 'hold' });
    const out = [[new Float32Array(128), new Float32Array(128)]];
    node.process([], out);
    assert.ok(out[0][0].every((value) => value === 0), 'a held output is silent');
    assert.equal(node.played, 128);
    assert.deepEqual({ ...scope.messages.at(-1) }, { played: 128, fraction: 0, frame: 0, queued: 896, generation: 0 });
    send({ type: 'close' });
    assert.equal(node.process([], out), false);
  });

  // One quantum of a node at the card's own rate, whose samples are all `level`.
  const quantum = (node) => {
    const out = [[new Float32Array(128), new Float32Array(128)]];
    node.process([], out);
    return out[0][0];
  };

  it('a restart drops what is queued, counts from 0 again and fades the new stream in over 5 ms', () => {
    const { node, send, scope } = makeOutput(48000, 2, 48000);
    send({ type: 'block', samples: new Int16Array(4096).fill(1000) });
    send({ type: 'play', muted: false });
    quantum(node);
    send({ type: 'restart', generation: 3 });
    assert.deepEqual({ played: node.played, queued: node.queued }, { played: 0, queued: 0 });
    send({ type: 'block', samples: new Int16Array(2048).fill(16384) });
    const heard = [...quantum(node), ...quantum(node), ...quantum(node)];
    // 5 ms at 48 kHz: 240 frames from silence up, then the stream as it is.
    const fade = heard.slice(0, 240);
    assert.equal(fade[0], 0);
    assert.ok(fade.every((value, i) => i === 0 || value > fade[i - 1]), 'the fade does not rise frame by frame');
    assert.ok(heard.slice(240).every((value) => value === 0.5), 'the stream after the fade is not the stream');
    assert.equal(node.played, 384);
    node.process([], [[new Float32Array(128), new Float32Array(128)]]);
    assert.equal(scope.messages.at(-1).generation, 3, 'a report after the restart does not say so');
  });

  it('the volume scales what is played, and a volume of 0 is silence', () => {
    const { node, send } = makeOutput(48000, 2, 48000);
    send({ type: 'block', samples: new Int16Array(4096).fill(16384) });
    send({ type: 'play', muted: false });
    const cases = [[0.3, 0.5 * 0.3], [0, 0], [1, 0.5]];
    for (const [volume, level] of cases) {
      send({ type: 'volume', volume });
      assert.ok(quantum(node).every((value) => Object.is(value, Math.fround(level))), `volume ${volume}`);
    }
  });
});
