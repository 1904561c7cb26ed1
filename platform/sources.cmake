# The platform's sources, by device folder. Both targets name what they
# compile: PLATFORM_SOURCES is common to them, PLATFORM_NATIVE_SOURCES the
# terminal's, the window's, the tick thread's, libpng's and FFmpeg's (built by
# platform/CMakeLists.txt), PLATFORM_WEB_SOURCES the browser's (web/web.cmake).
# A new file joins neither build until it is named here.
set(PLATFORM_DIR ${CMAKE_CURRENT_LIST_DIR})
set(PLATFORM_SOURCES
  audio/audio_out.cpp
  audio/sdl/sdl_audio_device.cpp
  capture/audio_recording.cpp
  capture/capture_failure.cpp
  capture/capture_file.cpp
  capture/capture_lock.cpp
  capture/frame_crc.cpp
  capture/png_pipeline.cpp
  capture/recorder.cpp
  capture/sync_log.cpp
  capture/video_capture.cpp
  capture/video_pictures.cpp
  capture/video_scale.cpp
  capture/video_yuv.cpp
  capture/wav_writer.cpp
  console/key_decoder.cpp
  exit/exit.cpp
  files/files.cpp
  machine/current_machine.cpp
  machine/key_script.cpp
  machine/machine.cpp
  machine/options.cpp
  machine/previews.cpp
  machine/run_machine.cpp
  machine/show_controls.cpp
  screen/crt_scaler.cpp
  screen/figures_text.cpp
  screen/preview.cpp
  screen/screen_rgb.cpp
  screen/vga_adapter.cpp
  sdl/sdl_subsystems.cpp
  time/frame_meter.cpp
  time/machine_clock.cpp
  time/show_time.cpp
  time/time_model.cpp)
set(PLATFORM_NATIVE_SOURCES
  capture/ffmpeg_library.cpp
  capture/png_writer.cpp
  capture/screenshot.cpp
  capture/video_encoder.cpp
  console/console.cpp
  console/cp437.cpp
  console/keyboard.cpp
  console/signals.cpp
  console/terminal.cpp
  machine/background_previews.cpp
  machine/native_backend.cpp
  screen/window/overlay.cpp
  screen/window/timeline.cpp
  screen/window/vsync_presenter.cpp
  screen/window/window_display.cpp
  screen/window/window_scaler.cpp
  time/tick_thread.cpp)
set(PLATFORM_WEB_SOURCES
  audio/web/web_audio_device.cpp
  capture/no_png_writer.cpp
  capture/no_video_encoder.cpp
  console/web_console.cpp
  machine/web_backend.cpp
  screen/canvas/canvas_display.cpp
  time/browser_real_time.cpp)
list(TRANSFORM PLATFORM_SOURCES PREPEND ${PLATFORM_DIR}/)
list(TRANSFORM PLATFORM_NATIVE_SOURCES PREPEND ${PLATFORM_DIR}/)
list(TRANSFORM PLATFORM_WEB_SOURCES PREPEND ${PLATFORM_DIR}/)
