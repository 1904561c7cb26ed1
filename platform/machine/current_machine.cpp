// The calls of the show and of the devices, answered by the machine that
// runs: its clock, its VGA and its account of the show.

#include <algorithm>

#include "platform/audio/audio_out.h"
#include "platform/audio/audio_pump.h"
#include "platform/capture/recorder.h"
#include "platform/capture/sync_log.h"
#include "platform/capture/video_capture.h"
#include "platform/console/console.h"
#include "platform/console/keyboard.h"
#include "platform/exit/ending.h"
#include "platform/exit/exit.h"
#include "platform/machine/figures.h"
#include "platform/machine/machine.h"
#include "platform/machine/show.h"
#include "platform/screen/dac.h"
#include "platform/screen/vga.h"
#include "platform/time/clock.h"
#include "platform/time/clock_control.h"
#include "platform/time/clock_events.h"
#include "platform/time/time_model.h"

namespace {
// Looked up anew at each call, because a new Machine takes over as the running one and its
// destructor gives the place back. With no machine the lookup aborts the program.
MachineClock& running_clock() { return Machine::current().clock(); }
VgaAdapter& running_vga() { return Machine::current().vga(); }
}  // namespace

// The counter object keeps no value here: loads and stores both reach the running clock's ticks,
// so all its users see one count.
uint32_t TickCounter::load(std::memory_order order) const { return running_clock().ticks().load(order); }
void TickCounter::store(uint32_t value) const { running_clock().ticks().store(value); }

void start_fast_timer() { running_clock().start_fast_timer(); }
void reset_tick_counter() { running_clock().ticks().store(0); }

void delay_ms(uint32_t ms) {
  if (ms == 0) return;
  // Widened to 64 bits before the multiplication: 5000 ms is 5,000,000,000 ns, more than 32 bits
  // hold.
  running_clock().wait_until(running_clock().now() + int64_t{ms} * 1'000'000);
}

void frame_on_screen() { running_clock().frame_on_screen(); }
void end_of_frame() { running_clock().end_of_frame(); }
// The cast comes before the division to keep the fraction: 2,500,000,000 ns gives 2.5.
double elapsed_seconds() { return static_cast<double>(running_clock().now()) / time_model::ns_per_second; }

void use_real_time(std::unique_ptr<RealTime> real) { running_clock().use_real_time(std::move(real)); }
void clock_start(bool virtual_time) { running_clock().start(virtual_time); }
void clock_stop() { running_clock().stop(); }
void set_frame_rate(int fps) { running_clock().set_frame_rate(fps); }
bool clock_is_virtual() { return running_clock().is_virtual(); }
void clock_switch_to_real() { running_clock().switch_to_real(); }
int64_t clock_now() { return running_clock().now(); }
void wait_until(int64_t t) { running_clock().wait_until(t); }
ClockHold clock_hold() { return running_clock().hold(); }
void clock_toggle_pause() { running_clock().toggle_pause(); }
void clock_step_frame() { running_clock().step_frame(); }
int64_t clock_time_waited() { return running_clock().time_waited(); }

// Machine::attach and the key script both register here, so a listener joins others rather than
// standing alone. What it captures must live as long as the clock may call it.
void on_virtual_refresh(std::function<void(int64_t refresh)> listener) {
  running_clock().on_virtual_refresh(std::move(listener));
}
// The presenter Machine::attach sets also logs the first picture shown after a seek, besides
// presenting it.
void set_presenter(std::function<bool()> presenter) { running_clock().set_presenter(std::move(presenter)); }
void on_real_time_wait(std::function<void()> listener) {
  running_clock().on_real_time_wait(std::move(listener));
}
void on_frame_shown(std::function<void()> listener) { running_clock().on_frame_shown(std::move(listener)); }
void on_hold_changed(std::function<void(ClockHold hold)> listener) {
  running_clock().on_hold_changed(std::move(listener));
}
void on_virtual_hold(std::function<void()> listener) { running_clock().on_virtual_hold(std::move(listener)); }

WorkBuffer& VgaMemory::operator*() const { return running_vga().memory(); }
void set_video_mode(uint8_t mode) { running_vga().set_mode(mode); }
// The next refresh is computed from the clock's time, not read from a device, so this works alike
// in real and in virtual time.
void wait_retrace() { running_clock().wait_until(time_model::next_refresh_after(running_clock().now())); }

void dac_write(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  running_vga().dac_write(index, red, green, blue);
}
// The reference is into the running machine's adapter, so it must not be kept beyond that machine.
const DacTable& dac_table() { return running_vga().dac(); }

// Scene 0 after another scene marks the show's end. When the scene is the one --from-scene names,
// capture and, in a real-time run, the window and audio device start inside this call.
void show_scene_begins(int scene) { Machine::current().scene_begins(scene); }
int show_scene() { return Machine::current().scene(); }
void set_order_probe(int (*probe)()) { Machine::current().recorder().set_order_probe(probe); }
// A restart of the show clears this probe, so the show has to set it again on each run.
void set_heard_probe(HeardProbe probe) { Machine::current().set_heard_probe(probe); }
HeardPosition show_music_heard() { return Machine::current().music_heard(); }
// Fills in a start only while it is unknown, and ignores a scene outside the table. The time the
// scene really begins replaces it later.
void expect_scene_start(int scene, double seconds) { Machine::current().expect_scene_start(scene, seconds); }
void set_progress_total(double seconds) {
  // Kept twice: the machine holds it in nanoseconds for the viewer's figures, the video for its
  // progress.
  Machine::current().set_show_length(seconds);
  Machine::current().video().set_progress_total(seconds);
}

// Only a device that plays lags the pictures: silence and virtual time have
// nothing to keep in step.
std::chrono::nanoseconds show_picture_delay() {
  if (!Machine::current().audio().device_is_open()) return {};
  // A negative delay counts as none: -3 ms gives 0, while 20 ms stays 20 ms.
  return std::max(std::chrono::nanoseconds{}, running_vga().picture_delay());
}

ShowFigures show_figures() { return Machine::current().figures(); }

// A restart sets this to null after resetting the show, so each run must install its own routine.
void set_exit_routine(ExitRoutine routine) { Machine::current().ending().set_exit_routine(routine); }
// The machine gives the ending its closing of the devices and a filter for the code. The filter
// turns 0 into 2 when the show ended before the moment --at asked for.
void exit_program(int code) { Machine::current().ending().exit_program(code); }
void exit_with_failure(const std::string& message) { Machine::current().ending().exit_with_failure(message); }
void set_stderr_line_open(bool open) { Machine::current().ending().set_stderr_line_open(open); }
void end_stderr_line() { Machine::current().ending().end_stderr_line(); }
void runtime_error_stop(int code, const std::string& where) {
  Machine::current().ending().runtime_error_stop(code, where);
}
void break_program() { Machine::current().ending().break_program(); }
void check_break() { Machine::current().ending().check_break(); }
void request_break() { Machine::current().ending().request_break(); }
// With no seek pending the target is time 0, which becomes refresh 1, the earliest a show can go
// live at. A seek sets its target first and then makes the same request.
void request_show_restart() { Machine::current().ending().request_show_restart(); }
void check_show_restart() { Machine::current().ending().check_show_restart(); }
void set_end_process_hook(EndProcessHook hook) { Machine::current().ending().set_end_process_hook(hook); }

// The source is a plain pointer and stays the caller's. It must outlive the device's pulling,
// which is why a restart stops the audio before resetting the show.
bool audio_open(const AudioFormat& format, AudioSource* source) {
  return Machine::current().audio().open(format, source);
}
void audio_start() { Machine::current().audio().start(); }
void audio_stop() { Machine::current().audio().stop(); }
void audio_close() { Machine::current().audio().close(); }
uint64_t audio_frames_heard() { return Machine::current().audio().frames_heard(); }
void use_audio_device(std::unique_ptr<AudioDevice> device) {
  Machine::current().audio().use_device(std::move(device));
}
void audio_pause() { Machine::current().audio().pause(); }
// muted is for a frame step, which plays on unheard. The viewer's own mute is separate and works
// through the volume.
void audio_resume(bool muted) { Machine::current().audio().resume(muted); }

// Starts the recorder alone; Machine::start_capture also begins the sound recording and the video.
void recorder_start(const std::filesystem::path& dir, RecordedFrames frames, int workers) {
  Machine::current().recorder().start(dir, frames, workers);
}
void recorder_at_refresh(int64_t refresh, const ShownFrame& shown) {
  Machine::current().recorder().at_refresh(refresh, shown);
}
// Returns the failure instead of reporting it, so that Machine::close can close every capture
// first.
std::optional<CaptureError> recorder_close() { return Machine::current().recorder().close(); }

bool sync_log_open(const std::filesystem::path& file, std::string& error) {
  return Machine::current().sync_log().open(file, error);
}
// Machine leaves the log alone during a run-up; this call and the next make no such check
// themselves.
void sync_log_scene_begins(int scene) { Machine::current().sync_log().scene_begins(scene); }
void sync_log_frame_shown() { Machine::current().sync_log().frame_shown(); }

// Goes through the machine, not straight to the keyboard, because the machine remembers the
// dialogue's keys and replays them after a restart. A key read past it would be missing from the
// replay.
uint8_t read_key() { return Machine::current().read_key(); }
// Drops only what waits at the keyboard; the keys remembered for a replay stay.
void discard_pending_keys() { Machine::current().keyboard().discard_pending_keys(); }
