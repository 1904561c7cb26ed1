// A quiet tone on two channels: the least a worklet that plays does.
class Tone extends AudioWorkletProcessor {
  constructor() {
    super();
    this.phase = 0;
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    for (let i = 0; i < left.length; i++) {
      left[i] = right[i] = 0.05 * Math.sin(this.phase);
      this.phase += (2 * Math.PI * 440) / sampleRate;
    }
    return true;
  }
}

registerProcessor('tone', Tone);
