/* A host that loads the toolkit with dlopen, as a plugin host or Python's
 * ctypes does, exhausts the heap (fail_alloc.h: every allocation fails)
 * and makes the calls that allocate. None may end the process: each must
 * return its failure result with KEL_ERR_MEMORY (or succeed), and the
 * toolkit must work again once memory is back.
 * Usage: kelos2_dlopen_host LIBRARY FOLDER (a folder to write in). */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fail_alloc.h"
#include "kelos2.h"

static void *lib;
static int failures;

static void *sym(const char *name) {
    void *p = dlsym(lib, name);
    if (p == NULL) {
        printf("no symbol %s\n", name);
        exit(1);
    }
    return p;
}

#define CALL(type, name) ((type)sym(#name))

typedef int32_t (*error_fn)(void);
typedef void (*clear_fn)(void);

/* After a call: ok, or its failure with KEL_ERR_MEMORY or with also (a
 * failure the call gives anyway). */
static void check_or(const char *what, int ok, int32_t also) {
    int32_t code = CALL(error_fn, kel_error)();
    if (!ok && code != KEL_ERR_MEMORY && code != also) {
        printf("FAILED: %s: failure with code %d, not KEL_ERR_MEMORY\n", what, (int)code);
        ++failures;
    }
    CALL(clear_fn, kel_clear_error)();
}

static void check(const char *what, int ok) { check_or(what, ok, KEL_ERR_MEMORY); }

static void hook(int32_t code, const char *message) {
    (void)code;
    (void)message;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        printf("usage: %s LIBRARY FOLDER\n", argv[0]);
        return 2;
    }
    lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        printf("cannot load %s: %s\n", argv[1], dlerror());
        return 1;
    }
    static uint8_t screen[320 * 200];
    static palette_entry pal[256];
    char pcx[4096], lib_path[4096], bad[4096], saved[4096], made_lib[4096];
    snprintf(pcx, sizeof pcx, "%s/host.pcx", argv[2]);
    snprintf(lib_path, sizeof lib_path, "%s/host.lib", argv[2]);
    snprintf(bad, sizeof bad, "%s/missing.pcx", argv[2]);
    snprintf(saved, sizeof saved, "%s/host-saved.img", argv[2]);
    snprintf(made_lib, sizeof made_lib, "%s/host-made.lib", argv[2]);
    CALL(void (*)(kel_fatal_function), kel_set_fatal)(hook);
    CALL(int32_t (*)(int16_t, int16_t, uint8_t *), kelos2init)(320, 200, screen);

    block (*alloc_block)(int16_t, int16_t) = CALL(block (*)(int16_t, int16_t), kallocblock);
    void (*free_block)(block) = CALL(void (*)(block), kfreeblock);
    int32_t (*save_pcx)(const char *, block, palette_entry *) = CALL(int32_t (*)(const char *, block, palette_entry *), ksavepcx);
    block (*load_pcx)(const char *, palette_entry *) = CALL(block (*)(const char *, palette_entry *), kloadpcx);
    block (*load_mem)(const void *, size_t, palette_entry *) =
        CALL(block (*)(const void *, size_t, palette_entry *), kloadimage_mem);
    block (*load_image)(const char *, palette_entry *) = CALL(block (*)(const char *, palette_entry *), kloadimage);
    int32_t (*save_png)(const char *, block, palette_entry *) = CALL(int32_t (*)(const char *, block, palette_entry *), ksavepng);
    kel_lib_writer *(*create_lib)(const char *, const char *, int32_t) =
        CALL(kel_lib_writer * (*)(const char *, const char *, int32_t), kcreatelib);
    int32_t (*add_lib)(kel_lib_writer *, const char *, const void *, uint32_t) =
        CALL(int32_t (*)(kel_lib_writer *, const char *, const void *, uint32_t), kaddlib);
    int32_t (*close_lib)(kel_lib_writer *, int32_t) = CALL(int32_t (*)(kel_lib_writer *, int32_t), kcloselib);
    int32_t (*list_lib)(const char *, const char *, kel_lib_entry *, int32_t) =
        CALL(int32_t (*)(const char *, const char *, kel_lib_entry *, int32_t), klistlib);
    void (*set_lib)(const char *) = CALL(void (*)(const char *), setlib);
    uint8_t *(*lib_to_buf)(const char *) = CALL(uint8_t * (*)(const char *), lib2buf);
    kfont (*load_font_mem)(const void *, size_t) = CALL(kfont(*)(const void *, size_t), kloadfont_mem);
    void (*scan_convert)(poly_point *, int16_t, scan_polygon *) = CALL(void (*)(poly_point *, int16_t, scan_polygon *), kscan_convertpoly);
    void (*free_scan)(scan_polygon *) = CALL(void (*)(scan_polygon *), kfree_scanpoly);
    void (*init_poly)(int16_t) = CALL(void (*)(int16_t), kinitpoly);
    void (*init_tri)(int16_t) = CALL(void (*)(int16_t), kinit_triangle_renderer);
    void (*region_fill)(int16_t, int16_t) = CALL(void (*)(int16_t, int16_t), kregionfill);
    void (*bezier)(poly_point *, int16_t, poly_point *, int16_t) = CALL(void (*)(poly_point *, int16_t, poly_point *, int16_t), kbezier);

    /* The files the calls read, made while memory lasts. */
    block picture = alloc_block(30, 20);
    memset(picture + 4, 5, 600);
    if (picture == NULL || save_pcx(pcx, picture, pal) != 0) {
        printf("cannot make the test files\n");
        return 1;
    }
    FILE *f = fopen(pcx, "rb");
    static uint8_t pcx_bytes[1 << 16];
    size_t pcx_size = f != NULL ? fread(pcx_bytes, 1, sizeof pcx_bytes, f) : 0;
    if (f != NULL) fclose(f);
    kel_lib_writer *w = create_lib(lib_path, NULL, 1);
    add_lib(w, "PIC.PCX", pcx_bytes, (uint32_t)pcx_size);
    if (close_lib(w, 0) != 0) {
        printf("cannot make the library file\n");
        return 1;
    }
    static uint8_t font[17 + 256];
    font[15] = 17;
    poly_point star[5] = {{50, 5, 0, 0}, {80, 90, 0, 0}, {5, 35, 0, 0}, {95, 35, 0, 0}, {20, 90, 0, 0}};
    poly_point curve[20];
    init_poly(200);

    /* Rounds with the heap exhausted from the first allocation on, from
     * the second, and so on (each round's calls get a little further),
     * until a round has all the memory it asks for. */
    long rounds = 0;
    for (long first = 1; first < 100000; ++first) {
        block b;
        scan_polygon s = {NULL, NULL};
        init_poly(200); /* the row table kscan_convertpoly sizes by, while memory lasts */
        fail_alloc_arm(first, 1);
        b = alloc_block(100, 100), check("kallocblock", b != NULL), free_block(b);
        b = load_pcx(pcx, pal), check("kloadpcx", b != NULL), free_block(b);
        b = load_pcx(bad, pal), check_or("kloadpcx of a missing file", 0, KEL_ERR_OPEN), free_block(b);
        b = load_image(pcx, pal), check("kloadimage", b != NULL), free_block(b);
        b = load_mem(pcx_bytes, pcx_size, pal), check("kloadimage_mem", b != NULL), free_block(b);
        b = load_mem("BM12345678", 10, pal), check_or("kloadimage_mem of damaged data", 0, KEL_ERR_FORMAT), free_block(b);
        check("ksavepcx", save_pcx(saved, picture, pal) == 0);
        check_or("ksavepng", save_png(saved, picture, pal) == 0, KEL_ERR_UNSUPPORTED); /* a build without libspng */
        w = create_lib(made_lib, "pw", 3);
        check("kcreatelib", w != NULL);
        if (w != NULL) {
            check("kaddlib", add_lib(w, "A", pcx_bytes, 10) == 0);
            check("kcloselib", close_lib(w, 1) == 0);
        }
        check("klistlib", list_lib(lib_path, NULL, NULL, 0) >= 0);
        set_lib(lib_path);
        if (CALL(error_fn, kel_error)() == KEL_OK) { /* a library file set without its memory fails lib2buf otherwise */
            uint8_t *buf = lib_to_buf("PIC.PCX");
            check("lib2buf", buf != NULL);
            free(buf);
        } else {
            check("setlib", 0);
        }
        set_lib(NULL);
        kfont fo = load_font_mem(font, sizeof font);
        check("kloadfont_mem", fo != NULL);
        CALL(void (*)(kfont), kfreefont)(fo);
        scan_convert(star, 5, &s), check("kscan_convertpoly", s.row_x != NULL), free_scan(&s);
        init_poly(200), check("kinitpoly", 1);
        init_tri(200), check("kinit_triangle_renderer", 1);
        region_fill(150, 150), check("kregionfill", 1);
        bezier(star, 5, curve, 20), check("kbezier", 1);
        fail_alloc_disarm();
        rounds = first;
        if (fail_alloc_failed() == 0) break;
    }
    printf("%ld rounds, the heap exhausted from each allocation in turn\n", rounds - 1);

    /* Memory is back: the toolkit works. */
    block b = load_pcx(pcx, pal);
    if (b == NULL) {
        printf("FAILED: kloadpcx after the heap came back: %s\n", CALL(const char *(*)(void), kel_error_text)());
        ++failures;
    }
    free_block(b);
    free_block(picture);
    printf("%s\n", failures == 0 ? "passed" : "FAILED");
    return failures == 0 ? 0 : 1;
}
