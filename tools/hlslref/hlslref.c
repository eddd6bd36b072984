/* hlslref: compiles HLSL effects and shaders with Microsoft's own compiler (d3dcompiler_47.dll,
 * loaded by path) and writes the disassembly of every shader it produced, so that a script on the
 * build machine can read the registers, slots and limits the real compiler arrives at.
 *
 * Built for 64-bit Windows with MinGW-w64 and run under Wine. One process compiles a whole list of
 * jobs, so Wine starts once.
 *
 *   hlslref.exe <d3dcompiler_47.dll> <job file> <output folder>
 *
 * A job is one line of tab-separated fields:
 *   <id> <source file> <target> <entry point or -> <flags, hex> <macros: NAME=VALUE;NAME=VALUE or ->
 * For each job it prints "JOB <id> OK <shader count>" or "JOB <id> FAIL <hresult>", then the
 * compiler's messages, one "MSG " line each, and writes <output folder>/<id>.<n>.asm for the n-th
 * shader found in the compiled code (an fx_2_0 effect holds shader-model-1..3 token streams, an
 * fx_4_0/fx_5_0 effect holds DXBC containers; a plain shader is one of those itself).
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <d3dcompiler.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef HRESULT(WINAPI *CompileFn)(LPCVOID, SIZE_T, LPCSTR, const D3D_SHADER_MACRO *, ID3DInclude *,
                                   LPCSTR, LPCSTR, UINT, UINT, ID3DBlob **, ID3DBlob **);
typedef HRESULT(WINAPI *DisassembleFn)(LPCVOID, SIZE_T, UINT, LPCSTR, ID3DBlob **);

enum { MAX_MACROS = 32, MAX_LINE = 8192, MAX_SOURCE = 16 * 1024 * 1024 };

static CompileFn compileFn;
static DisassembleFn disassembleFn;

static char *ReadWhole(const char *path, size_t *size) {
  FILE *f = fopen(path, "rb");
  if (!f) return NULL;
  char *data = NULL;
  if (fseek(f, 0, SEEK_END) == 0) {
    long n = ftell(f);
    if (n >= 0 && n <= MAX_SOURCE && fseek(f, 0, SEEK_SET) == 0) {
      data = (char *)malloc((size_t)n + 1);
      if (data && fread(data, 1, (size_t)n, f) == (size_t)n) {
        data[n] = 0;
        *size = (size_t)n;
      } else {
        free(data);
        data = NULL;
      }
    }
  }
  fclose(f);
  return data;
}

static void PrintMessages(ID3DBlob *errors) {
  if (!errors) return;
  const char *text = (const char *)errors->lpVtbl->GetBufferPointer(errors);
  size_t n = errors->lpVtbl->GetBufferSize(errors);
  size_t start = 0;
  for (size_t i = 0; i <= n; ++i) {
    if (i == n || text[i] == '\n' || text[i] == 0) {
      if (i > start) printf("MSG %.*s\n", (int)(i - start), text + start);
      start = i + 1;
      if (i < n && text[i] == 0) break;
    }
  }
}

/* Writes the disassembly of one shader; returns 1 when the compiler could disassemble it. */
static int WriteDisassembly(const void *code, size_t size, const char *folder, const char *id,
                            int index) {
  ID3DBlob *text = NULL;
  if (FAILED(disassembleFn(code, size, 0, NULL, &text)) || !text) return 0;
  char path[MAX_PATH * 2];
  snprintf(path, sizeof path, "%s/%s.%d.asm", folder, id, index);
  FILE *f = fopen(path, "wb");
  if (f) {
    size_t n = text->lpVtbl->GetBufferSize(text);
    const char *p = (const char *)text->lpVtbl->GetBufferPointer(text);
    while (n > 0 && p[n - 1] == 0) --n;
    fwrite(p, 1, n, f);
    fclose(f);
  }
  text->lpVtbl->Release(text);
  return f != NULL;
}

/* Length in bytes of a shader-model-1..3 token stream starting at words[0] (a version token), or 0
 * when the words that follow are not one. */
static size_t TokenStreamLength(const uint32_t *words, size_t count) {
  size_t i = 1;
  while (i < count) {
    uint32_t t = words[i];
    if (t == 0x0000FFFFu) return (i + 1) * 4;
    if ((t & 0xFFFFu) == 0xFFFEu) {
      i += 1 + ((t >> 16) & 0x7FFFu);
    } else {
      i += 1 + ((t >> 24) & 0x0Fu);
    }
  }
  return 0;
}

static int IsVersionToken(uint32_t t) {
  uint32_t kind = t >> 16, major = (t >> 8) & 0xFF, minor = t & 0xFF;
  return (kind == 0xFFFEu || kind == 0xFFFFu) && major >= 1 && major <= 3 && minor <= 4;
}

static int ExtractShaders(const unsigned char *code, size_t size, const char *folder,
                          const char *id) {
  int found = 0;
  /* A plain DXBC shader disassembles whole; an fx_4_0/fx_5_0 effect is itself a DXBC container
   * (its effect chunk holds the shaders' own containers), which the disassembler refuses. */
  if (size >= 4 && memcmp(code, "DXBC", 4) == 0 && WriteDisassembly(code, size, folder, id, 0)) {
    return 1;
  }
  if (size >= 4 && IsVersionToken(*(const uint32_t *)code)) {
    return WriteDisassembly(code, size, folder, id, 0);
  }
  /* An effect: find the embedded shaders. */
  /* DXBC containers sit at any byte offset of an fx_4_0/fx_5_0 effect. */
  for (size_t off = 1; off + 32 <= size; ++off) {
    if (memcmp(code + off, "DXBC", 4) != 0) continue;
    uint32_t total;
    memcpy(&total, code + off + 24, 4);
    if (total >= 32 && total <= size - off &&
        WriteDisassembly(code + off, total, folder, id, found)) {
      ++found;
      off += total - 1;
    }
  }
  if (found) return found;
  for (size_t off = 0; off + 32 <= size; off += 4) {
    uint32_t t;
    memcpy(&t, code + off, 4);
    if (IsVersionToken(t)) {
      size_t len = TokenStreamLength((const uint32_t *)(code + off), (size - off) / 4);
      if (len && WriteDisassembly(code + off, len, folder, id, found)) {
        ++found;
        off += len - 4;
      }
    }
  }
  return found;
}

static int ParseMacros(char *text, D3D_SHADER_MACRO *macros) {
  int n = 0;
  if (strcmp(text, "-") != 0) {
    for (char *item = strtok(text, ";"); item && n < MAX_MACROS; item = strtok(NULL, ";")) {
      char *eq = strchr(item, '=');
      if (eq) *eq = 0;
      macros[n].Name = item;
      macros[n].Definition = eq ? eq + 1 : "1";
      ++n;
    }
  }
  macros[n].Name = NULL;
  macros[n].Definition = NULL;
  return n;
}

static void RunJob(char *line, const char *folder) {
  char *fields[6];
  int n = 0;
  for (char *p = line; n < 6;) {
    fields[n++] = p;
    char *tab = strchr(p, '\t');
    if (!tab) break;
    *tab = 0;
    p = tab + 1;
  }
  if (n < 6) {
    printf("JOB ? BADLINE\n");
    return;
  }
  const char *id = fields[0], *file = fields[1], *target = fields[2], *entry = fields[3];
  UINT flags = (UINT)strtoul(fields[4], NULL, 16);
  D3D_SHADER_MACRO macros[MAX_MACROS + 1];
  ParseMacros(fields[5], macros);

  size_t size = 0;
  char *source = ReadWhole(file, &size);
  if (!source) {
    printf("JOB %s FAIL read\nMSG cannot read %s\n", id, file);
    return;
  }
  ID3DBlob *code = NULL, *errors = NULL;
  HRESULT hr = compileFn(source, size, file, macros, D3D_COMPILE_STANDARD_FILE_INCLUDE,
                         strcmp(entry, "-") == 0 ? NULL : entry, target, flags, 0, &code, &errors);
  int shaders = 0;
  if (SUCCEEDED(hr) && code) {
    shaders = ExtractShaders((const unsigned char *)code->lpVtbl->GetBufferPointer(code),
                             code->lpVtbl->GetBufferSize(code), folder, id);
    printf("JOB %s OK %d\n", id, shaders);
  } else {
    printf("JOB %s FAIL 0x%08lx\n", id, (unsigned long)hr);
  }
  PrintMessages(errors);
  if (code) code->lpVtbl->Release(code);
  if (errors) errors->lpVtbl->Release(errors);
  free(source);
  fflush(stdout);
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: hlslref <d3dcompiler_47.dll> <job file> <output folder>\n");
    return 2;
  }
  HMODULE dll = LoadLibraryA(argv[1]);
  if (!dll) {
    fprintf(stderr, "hlslref: cannot load %s (error %lu)\n", argv[1], GetLastError());
    return 2;
  }
  compileFn = (CompileFn)(void (*)(void))GetProcAddress(dll, "D3DCompile");
  disassembleFn = (DisassembleFn)(void (*)(void))GetProcAddress(dll, "D3DDisassemble");
  if (!compileFn || !disassembleFn) {
    fprintf(stderr, "hlslref: %s lacks D3DCompile or D3DDisassemble\n", argv[1]);
    return 2;
  }
  FILE *jobs = fopen(argv[2], "rb");
  if (!jobs) {
    fprintf(stderr, "hlslref: cannot read %s\n", argv[2]);
    return 2;
  }
  static char line[MAX_LINE];
  while (fgets(line, sizeof line, jobs)) {
    size_t len = strlen(line);
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = 0;
    if (len == 0 || line[0] == '#') continue;
    RunJob(line, argv[3]);
  }
  fclose(jobs);
  return 0;
}
