#pragma once

#include "platform/audio/audio_out.h"

// The engine's side of the platform output: what it renders and in which format.
AudioSource& engine_audio_source();
AudioFormat engine_output_format();
