// SPDX-License-Identifier: MIT
// A TCG plugin for qemu-arm that counts the guest instructions a program executes: every
// translated block adds its instruction count to a counter each time it runs, and at exit the
// total goes to a file of its own (the program under test may have closed standard error, where
// the emulator's own log goes).
//   qemu-arm -plugin libguest_instruction_counter.so,out=FILE[,files=FILE] PROGRAM ...
// With files=FILE it also writes where the instructions were: one line "INSTRUCTIONS PATH" per
// file the executed code was mapped from (the program, each library), "-" for code of no file.
#include "bench/qemu_plugin_api.h"

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

QEMU_PLUGIN_EXPORT int qemu_plugin_version = QEMU_PLUGIN_VERSION;

// A translated block of the breakdown by file: where its code lies in the emulator's memory
// (into which the guest's files are mapped) and the instructions it has executed.
struct Block {
  uintptr_t host_address;
  uint64_t instructions;
};

// The blocks' inline counters must never move, so they are kept in chunks that are only ever
// added to, the newest first.
enum { kChunkBlocks = 4096 };
struct BlockChunk {
  struct BlockChunk* older;
  size_t used;
  struct Block blocks[kChunkBlocks];
};

static uint64_t executed;
static const char* count_path;
static const char* files_path;
static struct BlockChunk* chunks;

static struct Block* new_block(uintptr_t host_address) {
  if (chunks == NULL || chunks->used == kChunkBlocks) {
    struct BlockChunk* chunk = calloc(1, sizeof *chunk);
    if (chunk == NULL) {
      return NULL;
    }
    chunk->older = chunks;
    chunks = chunk;
  }
  struct Block* block = &chunks->blocks[chunks->used++];
  block->host_address = host_address;
  return block;
}

static void on_translation(qemu_plugin_id_t id, struct qemu_plugin_tb* tb) {
  (void)id;
  const size_t instructions = qemu_plugin_tb_n_insns(tb);
  qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &executed, instructions);
  if (files_path == NULL || instructions == 0) {
    return;
  }
  struct Block* block =
      new_block((uintptr_t)qemu_plugin_insn_haddr(qemu_plugin_tb_get_insn(tb, 0)));
  if (block == NULL) {
    qemu_plugin_outs("guest_instruction_counter: no memory for the breakdown by file\n");
    files_path = NULL;
    return;
  }
  qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &block->instructions,
                                           instructions);
}

// The instructions of the blocks whose code lies in [start, end).
static uint64_t instructions_between(uintptr_t start, uintptr_t end) {
  uint64_t sum = 0;
  for (const struct BlockChunk* chunk = chunks; chunk != NULL; chunk = chunk->older) {
    for (size_t i = 0; i < chunk->used; ++i) {
      const struct Block* block = &chunk->blocks[i];
      if (block->host_address >= start && block->host_address < end) {
        sum += block->instructions;
      }
    }
  }
  return sum;
}

// One line per mapping of the emulator's own memory map that executed code; the same file's
// mappings are added up by whoever reads the lines.
static bool write_files(FILE* out) {
  FILE* maps = fopen("/proc/self/maps", "r");
  if (maps == NULL) {
    return false;
  }
  uint64_t attributed = 0;
  char line[4096];
  bool written = true;
  while (written && fgets(line, sizeof line, maps) != NULL) {
    uintptr_t start = 0;
    uintptr_t end = 0;
    int path_at = 0;
    if (sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %*s %*s %*s %*s %n", &start, &end, &path_at) < 2) {
      continue;
    }
    const uint64_t instructions = instructions_between(start, end);
    if (instructions == 0) {
      continue;
    }
    attributed += instructions;
    char* path = line + path_at;
    path[strcspn(path, "\n")] = '\0';
    written = fprintf(out, "%" PRIu64 " %s\n", instructions, *path == '/' ? path : "-") > 0;
  }
  fclose(maps);
  return written &&
         (attributed == executed || fprintf(out, "%" PRIu64 " -\n", executed - attributed) > 0);
}

static bool write_file(const char* path, bool (*write)(FILE*)) {
  FILE* out = fopen(path, "w");
  if (out == NULL) {
    return false;
  }
  const bool written = write(out);
  return fclose(out) == 0 && written;
}

static bool write_count(FILE* out) { return fprintf(out, "%" PRIu64 "\n", executed) > 0; }

static void on_guest_exit(qemu_plugin_id_t id, void* userdata) {
  (void)id;
  (void)userdata;
  if (!write_file(count_path, write_count)) {
    qemu_plugin_outs("guest_instruction_counter: cannot write the count\n");
  }
  if (files_path != NULL && !write_file(files_path, write_files)) {
    qemu_plugin_outs("guest_instruction_counter: cannot write the breakdown by file\n");
  }
}

QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t* info, int argc,
                                           char** argv) {
  (void)info;
  for (int i = 0; i < argc; ++i) {
    if (strncmp(argv[i], "out=", 4) == 0) {
      count_path = argv[i] + 4;
    } else if (strncmp(argv[i], "files=", 6) == 0) {
      files_path = argv[i] + 6;
    } else {
      qemu_plugin_outs("guest_instruction_counter: arguments: out=FILE[,files=FILE]\n");
      return -1;
    }
  }
  if (count_path == NULL || *count_path == '\0') {
    qemu_plugin_outs("guest_instruction_counter: no out=FILE for the count\n");
    return -1;
  }
  qemu_plugin_register_vcpu_tb_trans_cb(id, on_translation);
  qemu_plugin_register_atexit_cb(id, on_guest_exit, NULL);
  return 0;
}
