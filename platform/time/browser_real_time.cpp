#include "platform/time/browser_real_time.h"

#include <emscripten.h>

#include <algorithm>

#include "platform/time/time_model.h"

namespace {

// The page's sleep: it resolves at `ms` from now, to a fraction of a
// millisecond where `exact`, else up to about a millisecond late. The program goes on as from a timer of the
// runtime's own, so that its exit ends the sleep's callback as it ends a timer's. (An asynchronous import:
// web/web.cmake names it to ASYNCIFY.)
EM_JS(void, page_sleep, (double ms, int exact), {
  Asyncify.handleSleep(function(wakeUp) {
    runtimeKeepalivePush();
    DemoPage.sleep(ms, Boolean(exact)).then(function() {
      runtimeKeepalivePop();
      callUserCallback(wakeUp);
    });
  });
});
// A turn for the browser once a display refresh: resolves after the paint.
EM_JS(void, page_turn, (), {
  Asyncify.handleSleep(function(wakeUp) {
    runtimeKeepalivePush();
    DemoPage.turn().then(function() {
      runtimeKeepalivePop();
      callUserCallback(wakeUp);
    });
  });
});
EM_JS(int, page_turn_due, (), { return DemoPage.turnDue() ? 1 : 0; });
// A yield that costs no timer: the program goes on after the browser's tasks
// already queued (a message on a channel of its own, or node's setImmediate),
// where a timer of 0 ms waits 1 ms in node and 4 ms once nested in a browser.
// Needs no page, so that the core runs under node too.
EM_JS(void, page_yield, (), {
  Asyncify.handleSleep(function(wakeUp) {
    runtimeKeepalivePush();
    var go = function() {
      runtimeKeepalivePop();
      callUserCallback(wakeUp);
    };
    if (typeof setImmediate == 'function') {
      setImmediate(go);
      return;
    }
    if (!Module.yieldChannel) {
      var channel = new MessageChannel();
      var waiting = [];
      channel.port1.onmessage = function() { waiting.shift()(); };
      Module.yieldChannel = function(callback) {
        waiting.push(callback);
        channel.port2.postMessage(0);
      };
    }
    Module.yieldChannel(go);
  });
});

// A sleep this long has room for the idle work first.
constexpr double idle_room_ms = 3.0;

}  // namespace

void BrowserRealTime::start_ticks(std::atomic<uint32_t>& counter, Clock::time_point origin, int64_t change,
                                  int64_t counted_to) {
  counter_ = &counter;
  origin_ = origin;
  change_ = change;
  counted_ = time_model::ticks_elapsed(change, counted_to);
}

void BrowserRealTime::stop_ticks() { counter_ = nullptr; }

int64_t BrowserRealTime::hold_ticks() {
  const int64_t now = since_origin();
  count_ticks(now);
  counter_ = nullptr;
  return now;
}

void BrowserRealTime::sleep(Clock::time_point until, bool exact) {
  const auto left_ms = [&] {
    return std::chrono::duration<double, std::milli>(until - Clock::now()).count();
  };
  if (idle_work_ && left_ms() >= idle_room_ms) idle_work_();
  page_sleep(std::max(0.0, left_ms()), exact ? 1 : 0);
  count_ticks(since_origin());
}

int64_t BrowserRealTime::since_origin() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - origin_).count();
}

void BrowserRealTime::count_ticks(int64_t now) {
  if (counter_ == nullptr) return;
  const int64_t elapsed = time_model::ticks_elapsed(change_, now);
  if (elapsed > counted_) counter_->fetch_add(static_cast<uint32_t>(elapsed - counted_));
  counted_ = std::max(counted_, elapsed);
}

void browser_yield() { page_yield(); }

void browser_take_turn_if_due() {
  if (page_turn_due() != 0) page_turn();
}
