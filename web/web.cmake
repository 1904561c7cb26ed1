# The browser build: the same demo/, gfx/ and sound/, the platform's devices
# with the browser's implementations (named in platform/sources.cmake, beside
# the native ones in their device's folder) instead of the terminal's, the
# window's, the thread's, libpng's and FFmpeg's.
#   emcmake cmake -S . -B build-web/core -DDEMO_WEB_PREFIX=<SDL2 and libopenmpt for wasm>
#     -DDEMO_WEB_DATA=<the generated data set> -DDEMO_WEB_SITE=<the site folder>
set(DEMO_WEB_PREFIX "" CACHE PATH "Where SDL2 and libopenmpt for wasm are installed")
set(DEMO_WEB_DATA "" CACHE PATH "The data set the page preloads")
set(DEMO_WEB_SITE "${CMAKE_BINARY_DIR}/site" CACHE PATH "The folder the page is built into")
if(NOT DEMO_WEB_PREFIX OR NOT DEMO_WEB_DATA)
  message(FATAL_ERROR "the browser build needs DEMO_WEB_PREFIX and DEMO_WEB_DATA (scripts/web sets them)")
endif()

# Without exceptions a junk module aborts the page instead of being refused.
# SIMD and bulk memory (every current browser has both) let the byte loops of
# the scenes and memcpy/memset run as wide as natively.
add_compile_options(-fexceptions -msimd128 -mbulk-memory)
add_link_options(-msimd128 -mbulk-memory)

set(ROOT ${CMAKE_SOURCE_DIR})
include(${ROOT}/platform/sources.cmake)
file(GLOB GFX_SOURCES CONFIGURE_DEPENDS ${ROOT}/gfx/*.cpp)
file(GLOB SOUND_SOURCES CONFIGURE_DEPENDS ${ROOT}/sound/*.cpp)
file(GLOB DEMO_SOURCES CONFIGURE_DEPENDS ${ROOT}/demo/*.cpp)

# The page's functions in which the core sleeps (platform/time/browser_real_time.cpp).
set(PAGE_ASYNC_IMPORTS "-sASYNCIFY_IMPORTS=page_sleep,page_turn")
add_executable(demo-core ${PLATFORM_SOURCES} ${PLATFORM_WEB_SOURCES} ${GFX_SOURCES} ${SOUND_SOURCES} ${DEMO_SOURCES})
target_include_directories(demo-core PRIVATE ${ROOT} ${DEMO_WEB_PREFIX}/include ${DEMO_WEB_PREFIX}/include/SDL2)
target_compile_definitions(demo-core PRIVATE DEMO_VERSION="${PROJECT_VERSION}")
target_link_libraries(demo-core PRIVATE ${DEMO_WEB_PREFIX}/lib/libopenmpt.a ${DEMO_WEB_PREFIX}/lib/libSDL2.a)
target_link_options(demo-core PRIVATE
  -fexceptions -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 ${PAGE_ASYNC_IMPORTS} -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1
  -sENVIRONMENT=web -sEXPORTED_RUNTIME_METHODS=FS,UTF8ToString
  # The page puts a dropped file straight into the core's memory.
  -sEXPORTED_FUNCTIONS=_main,_malloc,_free
  "--preload-file=${DEMO_WEB_DATA}@/data"
  "@${ROOT}/web/deps/link.rsp")
set_target_properties(demo-core PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${DEMO_WEB_SITE} SUFFIX ".js")

# The page beside the core, copied whenever a file of it changes (not only
# when the core is linked again).
set(PAGE_FILES index.html page.css page.js audio-worklet.js)
set(PAGE_COPIES)
foreach(name ${PAGE_FILES})
  add_custom_command(OUTPUT ${DEMO_WEB_SITE}/${name}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ROOT}/web/page/${name} ${DEMO_WEB_SITE}/${name}
    DEPENDS ${ROOT}/web/page/${name})
  list(APPEND PAGE_COPIES ${DEMO_WEB_SITE}/${name})
endforeach()
add_custom_target(page-files ALL DEPENDS ${PAGE_COPIES})

# bench/frame_bench.cpp as wasm for node, beside the native one in
# scripts/bench: the core's sources and link, less the demo's main. Node's own
# file system (NODERAWFS) reads the data directory named on its command line.
# The page's EM_JS functions are linked but never called, so node needs no page.
# Outside "all": the site's build does not wait for it; scripts/bench builds it.
set(FRAME_BENCH_DEMO_SOURCES ${DEMO_SOURCES})
list(REMOVE_ITEM FRAME_BENCH_DEMO_SOURCES ${ROOT}/demo/main.cpp)
add_executable(frame-bench EXCLUDE_FROM_ALL ${ROOT}/bench/frame_bench.cpp
  ${PLATFORM_SOURCES} ${PLATFORM_WEB_SOURCES} ${GFX_SOURCES} ${SOUND_SOURCES} ${FRAME_BENCH_DEMO_SOURCES})
target_include_directories(frame-bench PRIVATE ${ROOT} ${DEMO_WEB_PREFIX}/include ${DEMO_WEB_PREFIX}/include/SDL2)
target_compile_definitions(frame-bench PRIVATE DEMO_VERSION="${PROJECT_VERSION}")
target_compile_options(frame-bench PRIVATE -O3)
target_link_libraries(frame-bench PRIVATE ${DEMO_WEB_PREFIX}/lib/libopenmpt.a ${DEMO_WEB_PREFIX}/lib/libSDL2.a)
target_link_options(frame-bench PRIVATE
  -O3 -fexceptions -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 ${PAGE_ASYNC_IMPORTS} -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1
  -sENVIRONMENT=node -sNODERAWFS=1
  "@${ROOT}/web/deps/link.rsp")
set_target_properties(frame-bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR} SUFFIX ".js")
