// SPDX-License-Identifier: MIT
/* panel_host: an example host application of the board kit.
 *
 * It shows how a host uses each library: load it with dlopen, bind every operation through
 * that library's own handle with dlsym, call the plain C functions. Binding through the
 * handle (never through the global scope, hence RTLD_LOCAL) matters because tarnel and the
 * two factory libraries export operations of the same names with different effects.
 *
 *   panel_host [--libdir DIR] panel [--keys N]   answer key values with backlight and PWM levels
 *   panel_host [--libdir DIR] manifest DIR OUT   write the MD5 manifest of DIR to OUT
 *   panel_host [--libdir DIR] crc                one frame's CRC under two catalogue models
 *   panel_host [--libdir DIR] factory [STAGE]    factory test with the Vosken profile
 *
 * Libraries are loaded as DIR/lib<name>.so, or as plain lib<name>.so through the system's
 * search path when no directory is given (as on an installed board image). */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <boardkit/crc/framecheck.h> /* CrcObj, the one type a host handles (by pointer only) */

static const char* library_dir;

/* Loads lib<name>.so; null (the reason on stderr) when it cannot be loaded. Handles are
 * never closed: tarnel's reader threads run inside the library until the process ends. */
static void* load_library(const char* name) {
  char path[4096];
  if (library_dir != NULL)
    snprintf(path, sizeof path, "%s/lib%s.so", library_dir, name);
  else
    snprintf(path, sizeof path, "lib%s.so", name);
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) fprintf(stderr, "panel_host: cannot load %s: %s\n", path, dlerror());
  return library;
}

/* One operation to bind: its exported name and the function pointer that receives it. */
struct binding {
  const char* symbol;
  void* function_slot;
};

/* Binds every entry through `library`'s handle; 0 when all are found. POSIX guarantees that
 * a dlsym address converts to a function pointer; memcpy does so without a cast ISO C lacks. */
static int bind_all(void* library, const char* library_name, const struct binding* bindings,
                    size_t count) {
  int missing = 0;
  for (size_t i = 0; i < count; ++i) {
    void* address = dlsym(library, bindings[i].symbol);
    if (address == NULL) {
      fprintf(stderr, "panel_host: lib%s.so has no %s\n", library_name, bindings[i].symbol);
      missing = 1;
      continue;
    }
    memcpy(bindings[i].function_slot, &address, sizeof address);
  }
  return missing ? -1 : 0;
}

#define COUNT(array) (sizeof(array) / sizeof((array)[0]))

/* Operations return the raw status of their last shell step: 0 when it exited with 0. */
static void report(const char* story, const char* what, int32_t status) {
  printf("%s: %s -> status %d%s\n", story, what, (int)status, status == 0 ? "" : " (failed)");
  fflush(stdout); /* the demo reads this transcript while we run */
}

/* ---- (a) The Tarnel panel ------------------------------------------------------------- */

typedef int32_t (*kit_operation)(void);

static volatile sig_atomic_t stop_requested;
static void request_stop(int signal_number) {
  (void)signal_number;
  stop_requested = 1;
}

/* What the host does with each key value the readers can produce. */
enum Answer { kBrighter, kDimmer, kPwmLevel };
static const struct {
  int32_t key_value;
  const char* meaning;
  enum Answer answer;
  int pwm_level;
} key_answers[] = {
    {1, "encoder +1", kBrighter, 0},        {2, "encoder -1", kDimmer, 0},
    {3, "key 103 released", kPwmLevel, 2},  {5, "key 104 released", kPwmLevel, 3},
    {7, "key 105 released", kPwmLevel, 4},  {9, "key 106 released", kPwmLevel, 5},
    {11, "key 107 released", kPwmLevel, 6},
};

static int tell_panel_story(long keys_wanted) {
  struct {
    int32_t (*psbInit)(void), (*psbexInit)(void), (*psbGetValue)(void);
    void (*psbClearValue)(void);
    kit_operation backlight[7]; /* level 0 is the brightest */
    kit_operation pwm_level[7]; /* [1] to [6]; [0] unused */
    kit_operation pwmInit, pwmOn;
  } tarnel;
  const struct binding bindings[] = {
      {"psbInit", &tarnel.psbInit},
      {"psbexInit", &tarnel.psbexInit},
      {"psbGetValue", &tarnel.psbGetValue},
      {"psbClearValue", &tarnel.psbClearValue},
      {"backlightLv0", &tarnel.backlight[0]},
      {"backlightLv1", &tarnel.backlight[1]},
      {"backlightLv2", &tarnel.backlight[2]},
      {"backlightLv3", &tarnel.backlight[3]},
      {"backlightLv4", &tarnel.backlight[4]},
      {"backlightLv5", &tarnel.backlight[5]},
      {"backlightLv6", &tarnel.backlight[6]},
      {"pwmLv1", &tarnel.pwm_level[1]},
      {"pwmLv2", &tarnel.pwm_level[2]},
      {"pwmLv3", &tarnel.pwm_level[3]},
      {"pwmLv4", &tarnel.pwm_level[4]},
      {"pwmLv5", &tarnel.pwm_level[5]},
      {"pwmLv6", &tarnel.pwm_level[6]},
      {"pwmInit", &tarnel.pwmInit},
      {"pwmOn", &tarnel.pwmOn},
  };
  void* library = load_library("tarnel");
  if (library == NULL || bind_all(library, "tarnel", bindings, COUNT(bindings)) != 0) return 1;

  /* Start both readers; each opens its event device and runs until the process ends. */
  if (tarnel.psbInit() != 0) fprintf(stderr, "panel_host: encoder reader not started\n");
  if (tarnel.psbexInit() != 0) fprintf(stderr, "panel_host: key reader not started\n");

  /* A known starting point: middle brightness, PWM set up, at level 1 and running. */
  int backlight_level = 3;
  report("panel", "backlight level 3", tarnel.backlight[backlight_level]());
  report("panel", "PWM set up", tarnel.pwmInit());
  report("panel", "PWM level 1", tarnel.pwm_level[1]());
  report("panel", "PWM on", tarnel.pwmOn());
  printf("panel: ready for key values\n");
  fflush(stdout);

  const struct timespec poll_interval = {0, 5 * 1000 * 1000};
  long answered = 0;
  while (!stop_requested && (keys_wanted == 0 || answered < keys_wanted)) {
    const int32_t key_value = tarnel.psbGetValue();
    if (key_value == 0) {
      nanosleep(&poll_interval, NULL);
      continue;
    }
    /* Empty the slot before acting: acting runs shell steps, and a key that arrives
     * meanwhile then waits in the slot instead of being erased unseen. */
    tarnel.psbClearValue();
    ++answered;
    char what[96];
    size_t row = 0;
    while (row < COUNT(key_answers) && key_answers[row].key_value != key_value) ++row;
    if (row == COUNT(key_answers)) {
      printf("panel: key value %d: not one the readers produce, ignored\n", (int)key_value);
      continue;
    }
    if (key_answers[row].answer == kPwmLevel) {
      const int level = key_answers[row].pwm_level;
      snprintf(what, sizeof what, "key value %d (%s): PWM level %d", (int)key_value,
               key_answers[row].meaning, level);
      report("panel", what, tarnel.pwm_level[level]());
      continue;
    }
    if (key_answers[row].answer == kBrighter && backlight_level > 0) --backlight_level;
    if (key_answers[row].answer == kDimmer && backlight_level < 6) ++backlight_level;
    snprintf(what, sizeof what, "key value %d (%s): %s, backlight level %d", (int)key_value,
             key_answers[row].meaning, key_answers[row].answer == kBrighter ? "brighter" : "dimmer",
             backlight_level);
    report("panel", what, tarnel.backlight[backlight_level]());
  }
  printf("panel: answered %ld key values\n", answered);
  return 0;
}

/* ---- (b) A manifest of a tree ------------------------------------------------------------ */

static int tell_manifest_story(const char* root, const char* manifest) {
  void (*generate_md5_for_directory)(const char* root, const char* output);
  const struct binding bindings[] = {{"generate_md5_for_directory", &generate_md5_for_directory}};
  void* library = load_library("treedigest");
  if (library == NULL || bind_all(library, "treedigest", bindings, COUNT(bindings)) != 0) return 1;

  /* Returns once the manifest is on storage; failures are reported only on stderr. */
  generate_md5_for_directory(root, manifest);

  FILE* file = fopen(manifest, "r");
  if (file == NULL) {
    fprintf(stderr, "panel_host: no manifest at %s\n", manifest);
    return 1;
  }
  printf("manifest: %s:\n", manifest);
  char line[1100];
  while (fgets(line, sizeof line, file) != NULL) printf("  %s", line);
  fclose(file);
  return 0;
}

/* ---- (c) The CRC of a frame under two catalogue models ----------------------------------- */

struct crc_model {
  const char* name;
  uint16_t poly, init, xorout;
  int refin, refout;
};

static int tell_crc_story(void) {
  struct {
    CrcObj* (*objCreate)(void);
    void (*objINIT)(CrcObj*), (*figResult)(CrcObj*);
    void (*setObjIn)(CrcObj*, uint32_t), (*setObjPoly)(CrcObj*, uint32_t),
        (*setObjXorOut)(CrcObj*, uint32_t);
    void (*setREFIN)(int), (*setREFOUT)(int);
    void (*setBitData)(CrcObj*, int32_t, int32_t), (*setLength)(CrcObj*, int32_t);
    uint16_t (*getResult)(const CrcObj*);
  } crc;
  const struct binding bindings[] = {
      {"objCreate", &crc.objCreate},   {"objINIT", &crc.objINIT},
      {"figResult", &crc.figResult},   {"setObjIn", &crc.setObjIn},
      {"setObjPoly", &crc.setObjPoly}, {"setObjXorOut", &crc.setObjXorOut},
      {"setREFIN", &crc.setREFIN},     {"setREFOUT", &crc.setREFOUT},
      {"setBitData", &crc.setBitData}, {"setLength", &crc.setLength},
      {"getResult", &crc.getResult},
  };
  void* library = load_library("framecheck");
  if (library == NULL || bind_all(library, "framecheck", bindings, COUNT(bindings)) != 0) return 1;

  static const char frame[] = "123456789"; /* the catalogues' check input */
  static const struct crc_model models[] = {
      {"CRC-16/XMODEM", 0x1021, 0x0000, 0x0000, 0, 0},
      {"CRC-16/MODBUS", 0x8005, 0xFFFF, 0x0000, 1, 1},
  };
  CrcObj* object = crc.objCreate();
  if (object == NULL) {
    fprintf(stderr, "panel_host: no memory for a CRC object\n");
    return 1;
  }
  for (size_t m = 0; m < COUNT(models); ++m) {
    crc.objINIT(object);
    crc.setObjIn(object, models[m].init);
    crc.setObjPoly(object, models[m].poly);
    crc.setObjXorOut(object, models[m].xorout);
    /* The reflection switches are library-wide, not part of the object: set both every time. */
    crc.setREFIN(models[m].refin);
    crc.setREFOUT(models[m].refout);
    const int32_t length = (int32_t)strlen(frame);
    for (int32_t i = 0; i < length; ++i) crc.setBitData(object, i, (unsigned char)frame[i]);
    crc.setLength(object, length);
    crc.figResult(object);
    printf("crc: frame \"%s\" under %s: 0x%04X\n", frame, models[m].name,
           (unsigned)crc.getResult(object));
  }
  free(object); /* the library allocated it; the host gives it back */
  return 0;
}

/* ---- (d) The factory test with the Vosken profile ----------------------------------------- */

/* One step of the test: an operation of the factory library. GPIO switches take an 8-bit
 * argument the library ignores; the others take none. */
struct factory_step {
  const char* operation;
  int takes_line_argument;
};
static const struct factory_step pwm_stage[] = {{"pwmInit", 0}, {"pwmLv1", 0}, {"pwmOn", 0}};
static const struct factory_step gpio_stage[] = {
    {"gpioInit", 0}, {"gpio1On", 1}, {"gpio2On", 1}, {"gpio3On", 1},
    {"gpio4On", 1},  {"gpio5On", 1}, {"gpio6On", 1}, {"gpio7On", 1},
};
static const struct factory_step modules_stage[] = {{"insModEncoder", 0}};
static const struct factory_step release_stage[] = {
    {"pwmOff", 0},   {"gpio1Off", 1}, {"gpio2Off", 1}, {"gpio3Off", 1},     {"gpio4Off", 1},
    {"gpio5Off", 1}, {"gpio6Off", 1}, {"gpio7Off", 1}, {"gpioUnexport", 0}, {"rmModEncoder", 0},
};
static const struct {
  const char* name;
  const struct factory_step* steps;
  size_t count;
} factory_stages[] = {
    {"pwm", pwm_stage, COUNT(pwm_stage)},
    {"gpio", gpio_stage, COUNT(gpio_stage)},
    {"modules", modules_stage, COUNT(modules_stage)},
    {"release", release_stage, COUNT(release_stage)},
};

static int run_factory_stage(void* library, size_t stage) {
  int failed = 0;
  for (size_t s = 0; s < factory_stages[stage].count; ++s) {
    const struct factory_step* step = &factory_stages[stage].steps[s];
    int32_t (*plain)(void);
    int32_t (*line_switch)(uint8_t);
    const struct binding binding = {
        step->operation, step->takes_line_argument ? (void*)&line_switch : (void*)&plain};
    if (bind_all(library, "vosken_factory", &binding, 1) != 0) return 1;
    const int32_t status = step->takes_line_argument ? line_switch(0) : plain();
    fflush(stdout); /* the library's progress lines are buffered in our stdout */
    report("factory", step->operation, status);
    failed |= status != 0;
  }
  return failed;
}

static int tell_factory_story(const char* only_stage) {
  void* library = load_library("vosken_factory");
  if (library == NULL) return 1;
  int failed = 0, found = 0;
  for (size_t stage = 0; stage < COUNT(factory_stages); ++stage) {
    if (only_stage != NULL && strcmp(only_stage, factory_stages[stage].name) != 0) continue;
    found = 1;
    printf("factory: stage %s\n", factory_stages[stage].name);
    failed |= run_factory_stage(library, stage);
  }
  if (!found) {
    fprintf(stderr, "panel_host: unknown factory stage '%s' (pwm, gpio, modules, release)\n",
            only_stage);
    return 2;
  }
  return failed;
}

/* ---- Command line ------------------------------------------------------------------------- */

static int usage(void) {
  fprintf(stderr,
          "usage: panel_host [--libdir DIR] panel [--keys N]\n"
          "       panel_host [--libdir DIR] manifest DIR OUT\n"
          "       panel_host [--libdir DIR] crc\n"
          "       panel_host [--libdir DIR] factory [pwm|gpio|modules|release]\n");
  return 2;
}

int main(int argc, char** argv) {
  int arg = 1;
  if (arg + 1 < argc && strcmp(argv[arg], "--libdir") == 0) {
    library_dir = argv[arg + 1];
    arg += 2;
  }
  if (arg >= argc) return usage();
  const char* story = argv[arg++];
  const int left = argc - arg;

  if (strcmp(story, "panel") == 0) {
    long keys_wanted = 0;
    if (left == 2 && strcmp(argv[arg], "--keys") == 0) {
      char* end;
      keys_wanted = strtol(argv[arg + 1], &end, 10);
      if (*end != '\0' || keys_wanted < 1) return usage();
    } else if (left != 0) {
      return usage();
    }
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = request_stop;
    sigaction(SIGINT, &action, NULL);
    sigaction(SIGTERM, &action, NULL);
    return tell_panel_story(keys_wanted);
  }
  if (strcmp(story, "manifest") == 0 && left == 2)
    return tell_manifest_story(argv[arg], argv[arg + 1]);
  if (strcmp(story, "crc") == 0 && left == 0) return tell_crc_story();
  if (strcmp(story, "factory") == 0 && left <= 1)
    return tell_factory_story(left == 1 ? argv[arg] : NULL);
  return usage();
}
