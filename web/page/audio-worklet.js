// The show's sound on the browser's audio thread: blocks of 16-bit frames at
// the card's rate come from the page, are played at the context's rate
// (linear interpolation), and what has been played is reported back in the
// card's frames, with the context frame it was reached at (the end of the
// quantum that played it). A restart (a seek) drops what is queued, counts
// from 0 again and fades the new stream in; the volume scales what is heard.
'use strict';

const REPORT_QUANTA = 4;
const FADE_SECONDS = 0.005;

class DemoOutput extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { rate, channels, generation = 0 } = options.processorOptions;
    this.channels = channels;
    this.step = rate / sampleRate;  // card frames per context frame
    this.blocks = [];               // Int16Array, interleaved
    this.offset = 0;                // the playing block's next frame
    this.fraction = 0;              // between that frame and the next
    this.queued = 0;                // card frames not yet played
    this.played = 0;
    this.playing = false;
    this.muted = false;
    this.closed = false;
    this.quanta = 0;
    this.volume = 1;
    this.fadeFrames = 0;  // the fade-in's length in output frames, and what is left of it
    this.fadeLeft = 0;
    this.generation = generation;  // the page's count of restarts, in each report
    this.port.onmessage = ({ data }) => {
      if (data.type === 'block') {
        this.blocks.push(data.samples);
        this.queued += data.samples.length / this.channels;
      } else if (data.type === 'play') {
        this.playing = true;
        this.muted = data.muted;
      } else if (data.type === 'hold') {
        this.playing = false;
        this.report(currentFrame);
      } else if (data.type === 'restart') {
        this.blocks = [];
        this.offset = 0;
        this.fraction = 0;
        this.queued = 0;
        this.played = 0;
        this.generation = data.generation;
        this.fadeFrames = this.fadeLeft = Math.round(sampleRate * FADE_SECONDS);
      } else if (data.type === 'volume') {
        this.volume = data.volume;
      } else if (data.type === 'close') {
        this.closed = true;
      }
    };
  }

  report(frame) {
    this.port.postMessage({
      played: this.played, fraction: this.fraction, frame, queued: this.queued, generation: this.generation,
    });
  }

  // One pass over the frames with the playing block at hand: each output
  // frame is read from that block's frame and the next (at the start of the
  // following block, none after the last queued), the sound's last channel
  // standing in for the output's further ones.
  process(inputs, outputs) {
    if (this.closed) return false;
    const out = outputs[0];
    const frames = out[0].length;
    if (this.playing) {
      const channels = this.channels;
      const lines = out.length;
      const step = this.step;
      const gain = this.muted ? 0 : this.volume;
      const fadeFrames = this.fadeFrames;
      let fadeLeft = this.fadeLeft;
      const blocks = this.blocks;
      let block = blocks[0];
      let length = block ? block.length / channels : 0;
      let offset = this.offset;
      let fraction = this.fraction;
      let queued = this.queued;
      let played = this.played;
      for (let i = 0; i < frames && queued >= 1; i++) {
        const at = offset * channels;
        let level = gain;
        if (fadeLeft > 0) level *= (fadeFrames - fadeLeft--) / fadeFrames;
        const following = offset + 1 < length ? block : blocks[1];
        const next = offset + 1 < length ? at + channels : 0;
        for (let c = 0; c < lines; c++) {
          const source = c < channels ? c : channels - 1;
          const now = block[at + source] / 32768;
          const value = following === undefined ? now : now + (following[next + source] / 32768 - now) * fraction;
          out[c][i] = level === 1 ? value : level === 0 ? 0 : value * level;
        }
        fraction += step;
        while (fraction >= 1 && queued >= 1) {
          fraction -= 1;
          offset++;
          queued--;
          played++;
          if (offset === length) {
            blocks.shift();
            block = blocks[0];
            length = block ? block.length / channels : 0;
            offset = 0;
          }
        }
      }
      this.fadeLeft = fadeLeft;
      this.offset = offset;
      this.fraction = fraction;
      this.queued = queued;
      this.played = played;
    }
    if (++this.quanta % REPORT_QUANTA === 0) this.report(currentFrame + frames);
    return true;
  }
}

registerProcessor('demo-output', DemoOutput);
