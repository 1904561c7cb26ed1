// The show's sound on the browser's audio thread: blocks of 16-bit frames at
// the card's rate come from the page, are played at the context's rate
// (linear interpolation), and what has been played is reported back in the
// card's frames, with the context frame it was reached at (the end of the
// quantum that played it).
'use strict';

const REPORT_QUANTA = 4;

class DemoOutput extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { rate, channels } = options.processorOptions;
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
      } else if (data.type === 'close') {
        this.closed = true;
      }
    };
  }

  report(frame) {
    this.port.postMessage({ played: this.played, fraction: this.fraction, frame, queued: this.queued });
  }

  // The sample of channel c at the current frame, and at the frame after.
  sample(c, ahead) {
    let block = 0;
    let at = this.offset + ahead;
    while (block < this.blocks.length && at >= this.blocks[block].length / this.channels) {
      at -= this.blocks[block].length / this.channels;
      block++;
    }
    if (block === this.blocks.length) return null;
    return this.blocks[block][at * this.channels + c] / 32768;
  }

  process(inputs, outputs) {
    if (this.closed) return false;
    const out = outputs[0];
    const frames = out[0].length;
    if (this.playing) {
      for (let i = 0; i < frames && this.queued >= 1; i++) {
        for (let c = 0; c < out.length; c++) {
          const source = Math.min(c, this.channels - 1);
          const now = this.sample(source, 0);
          const next = this.sample(source, 1);
          const value = next === null ? now : now + (next - now) * this.fraction;
          out[c][i] = this.muted ? 0 : value;
        }
        this.fraction += this.step;
        while (this.fraction >= 1 && this.queued >= 1) {
          this.fraction -= 1;
          this.offset++;
          this.queued--;
          this.played++;
          if (this.offset === this.blocks[0].length / this.channels) {
            this.blocks.shift();
            this.offset = 0;
          }
        }
      }
    }
    if (++this.quanta % REPORT_QUANTA === 0) this.report(currentFrame + frames);
    return true;
  }
}

registerProcessor('demo-output', DemoOutput);
