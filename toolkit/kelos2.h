/*
 * kelos2 - a 256-colour graphics toolkit for 8-bit indexed pixel buffers.
 *
 * The one public header of the library. It compiles as C99 and as C++.
 * Every exported call and variable is declared on one line that begins
 * with KEL_API (calls) or KEL_VAR (variables), so that scripts can list
 * them; a call's line ends with KEL_NOEXCEPT (noexcept in C++). The
 * comment directly above each call (or at the end of its line) says what
 * it does, what its arguments mean where that is not obvious, what it
 * returns and how it fails; docs/api.md is made from these comments by
 * scripts/api-doc.sh.
 *
 * Coordinates and sizes are signed 16-bit, colours are 8-bit indices,
 * rectangle corners are inclusive. Colour 0 is the transparent colour.
 * The toolkit state is process-wide and unsynchronised: one thread at a
 * time, but for the loads and saves that the section "Threads" lists. The
 * failure record is not part of it: each thread has its own.
 */
#ifndef KELOS2_H
#define KELOS2_H

#include <stddef.h>
#include <stdint.h>

/* On Windows the DLL exports the calls and a program imports them (the
 * variables need the import to be reached from MSVC's code); a program
 * linked with the static library defines KELOS2_STATIC. Elsewhere the
 * library's symbols are hidden but for these. */
#if defined(_WIN32)
#if defined(KELOS2_BUILDING)
#define KEL_API __declspec(dllexport)
#elif defined(KELOS2_STATIC)
#define KEL_API
#else
#define KEL_API __declspec(dllimport)
#endif
#elif defined(KELOS2_BUILDING) && (defined(__GNUC__) || defined(__clang__))
#define KEL_API __attribute__((visibility("default")))
#else
#define KEL_API
#endif
#define KEL_VAR extern KEL_API

/* Ends every call's prototype: in C++ the calls are noexcept (no call lets
 * an exception out); in C it is empty. */
#ifndef KEL_NOEXCEPT
#ifdef __cplusplus
#define KEL_NOEXCEPT noexcept
#else
#define KEL_NOEXCEPT
#endif
#endif

#ifdef __cplusplus
#define KEL_STATIC_ASSERT(cond, name) static_assert(cond, #name)
#else
#define KEL_STATIC_ASSERT(cond, name) typedef char kel_static_assert_##name[(cond) ? 1 : -1]
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------ */
/* Records                                                             */
/* ------------------------------------------------------------------ */

/* A block: i16 width, i16 height (little-endian), width x height pixels
 * row by row, then one image byte. Pixel (x, y) is byte 4 + y * width + x. */
typedef uint8_t *block;

/* A loaded font file. */
typedef uint8_t *kfont;

/* One user palette colour; each intensity 0-63. A user palette is 256 of them. */
typedef struct {
    uint8_t red, green, blue;
} palette_entry;

/* A polygon vertex or Bezier point. */
typedef struct {
    int16_t x, y, u, v;
} poly_point;

#if defined(_MSC_VER)
#pragma pack(push, 1)
#define KEL_PACKED
#elif defined(__GNUC__) || defined(__clang__)
#define KEL_PACKED __attribute__((packed))
#else
#pragma pack(push, 1)
#define KEL_PACKED
#endif
/* A triangle corner, packed; three lie back to back. */
typedef struct KEL_PACKED {
    int16_t x, y;
    int32_t u, v;
    uint16_t color;
} triangle_vertex;
#if !defined(__GNUC__) && !defined(__clang__)
#pragma pack(pop)
#endif
#undef KEL_PACKED

/* Called once per span by the polygon calls: (first column, second column, row). */
typedef void (*span_function)(int16_t first, int16_t second, int16_t row);

/* A polygon converted to sorted span lists, one list per row. */
typedef struct {
    int16_t **row_x;
    uint16_t *row_bytes;
} scan_polygon;

KEL_STATIC_ASSERT(sizeof(palette_entry) == 3, palette_entry_is_3_bytes);
KEL_STATIC_ASSERT(sizeof(poly_point) == 8, poly_point_is_8_bytes);
KEL_STATIC_ASSERT(sizeof(triangle_vertex) == 14, triangle_vertex_is_14_bytes);
KEL_STATIC_ASSERT(sizeof(block) == sizeof(void *), block_is_a_pointer);

/* ------------------------------------------------------------------ */
/* Exported state: read by programs, changed only through the calls     */
/* ------------------------------------------------------------------ */

KEL_VAR uint8_t *current_surface; /* first pixel of the surface drawn on */
KEL_VAR uint8_t *screen_base;     /* first pixel of the screen buffer */
KEL_VAR int16_t surface_width;    /* width and row stride of the current surface */
KEL_VAR int16_t surface_height;   /* height of the current surface */
KEL_VAR int16_t screen_width;     /* width and row stride of the screen buffer */
KEL_VAR int16_t screen_height;    /* height of the screen buffer */
KEL_VAR int16_t clip_left;        /* clip window, inclusive on all four sides: leftmost column */
KEL_VAR int16_t clip_top;         /* clip window: top row */
KEL_VAR int16_t clip_right;       /* clip window: rightmost column */
KEL_VAR int16_t clip_bottom;      /* clip window: bottom row */
KEL_VAR uint8_t current_color;    /* colour of the single-colour drawing calls */
/* The toolkit palette: blue, green, red, 0 per entry (0-63 each). Not the
 * order of kelp_set_colors' red, green, blue triples: a program shows it by
 * turning each entry around (docs/api.md, "How a palette reaches the
 * display"). */
KEL_VAR uint8_t palette_table[256][4];

/* ------------------------------------------------------------------ */
/* Failures                                                            */
/* ------------------------------------------------------------------ */

/* Every call that can fail records why, beside the result it returns: a
 * code and a message that names the file and the reason, for example
 * "title.bmp: BI_RLE4 compression is not read". The record stays until the
 * next failure or kel_clear_error: a call that succeeds leaves it as it
 * was, so a program that wants to know whether one call failed clears it
 * first.
 *
 * No call throws: no C++ exception leaves the toolkit (in C++ the calls are
 * declared noexcept). Memory running short is a failure like the others
 * (KEL_ERR_MEMORY), and recording a failure never fails.
 *
 * The record is kept per thread: kel_error and kel_error_text give the
 * calling thread's last failure, and a thread that never failed reads
 * KEL_OK and "". A thread's record is made at its first failure and freed
 * when the thread ends; when memory is too short to make it, the failure
 * goes into one record shared by all threads in that case, and their
 * messages may then be each other's. A message is at most 1023 bytes: a
 * longer one (a very long file name) is cut at its end, never inside a
 * UTF-8 character. */
typedef enum {
    KEL_OK = 0,
    KEL_ERR_OPEN,        /* cannot open (missing file, not in the library, no permission) */
    KEL_ERR_FORMAT,      /* not this format, or damaged */
    KEL_ERR_UNSUPPORTED, /* a variant of the format this loader does not read */
    KEL_ERR_TOO_LARGE,   /* larger than the toolkit or a set limit allows */
    KEL_ERR_MEMORY,      /* out of memory */
    KEL_ERR_IO,          /* read or write failed */
    KEL_ERR_PASSWORD,    /* wrong library password */
    KEL_ERR_ARGUMENT     /* bad argument */
} kel_error_code;

/* Called where the toolkit would end the process: with the failure's code
 * and its message (the text kel_error_text gives). */
typedef void (*kel_fatal_function)(int32_t code, const char *message);

/* Returns the code of the calling thread's last failure (a
 * kel_error_code), or KEL_OK when it has had none since it started or
 * since its last kel_clear_error. */
KEL_API int32_t kel_error(void) KEL_NOEXCEPT;

/* Returns the message of the calling thread's last failure, "" when there
 * is none. The text stays valid until the thread's next failure, its
 * kel_clear_error or its end. */
KEL_API const char *kel_error_text(void) KEL_NOEXCEPT;

/* Forgets the calling thread's last failure: kel_error gives KEL_OK,
 * kel_error_text "". */
KEL_API void kel_clear_error(void) KEL_NOEXCEPT;

/* The longest message kel_error_text gives, in bytes, its zero byte
 * included. */
#define KEL_ERROR_TEXT_BYTES 1024

/* A copy of the calling thread's failure record: for a layer on the
 * toolkit that calls it on a program's behalf and reports its own failures
 * its own way, and so must leave the program's record as it found it. */
typedef struct {
    int32_t code;
    char text[KEL_ERROR_TEXT_BYTES];
} kel_error_record;

/* Copies the calling thread's record (kel_error, kel_error_text) into
 * record; a null record does nothing. Takes no memory. */
KEL_API void kel_save_error(kel_error_record *record) KEL_NOEXCEPT;

/* Makes record (as kel_save_error filled it) the calling thread's record
 * again: kel_error and kel_error_text give its code and message. A null
 * record does nothing. */
KEL_API void kel_restore_error(const kel_error_record *record) KEL_NOEXCEPT;

/* Sets what happens where a call would end the process (setlib, findfile,
 * lib2buf, the loads through a library file, kloadpalette, kloadfont; each
 * says when). By default, and after a null f, the toolkit prints the call's
 * message to standard output and ends the process with exit code 1. With a
 * function f, the failure is recorded and f is called with its code and
 * message; f may end the process, jump away, or return: the call then
 * returns its failure result (each call says which). The message stays
 * valid while f runs. While f runs no file of the failing call is held as
 * the subject of failures, so f's own failures, and those after a jump
 * away (longjmp), name no file of it. f must not throw: a C++ exception out
 * of f ends the process, as the calls are noexcept. The setting is the
 * process's, for every thread. */
KEL_API void kel_set_fatal(kel_fatal_function f) KEL_NOEXCEPT;

/* ------------------------------------------------------------------ */
/* Core and blocks                                                     */
/* ------------------------------------------------------------------ */

/* Hands the toolkit the screen buffer: screen is its first pixel, width
 * (also the row stride) and height its size. The screen becomes the
 * current surface and the clip window the whole screen. May be called
 * again at any time to replace the buffer.
 * Returns 1, or 0 for a null screen (the state then stays as it was;
 * KEL_ERR_ARGUMENT). */
KEL_API int32_t kelos2init(int16_t width, int16_t height, uint8_t *screen) KEL_NOEXCEPT;

/* Makes block b the current surface (null: the screen) and resets the clip
 * window to the whole of it. b must stay allocated while it is current; a
 * block of width or height 0 gives an empty clip window. */
KEL_API void ksetscreen(block b) KEL_NOEXCEPT;

/* Makes the screen the current surface again and resets the clip window
 * to the whole screen (an earlier kclip is not restored). */
KEL_API void knormscreen(void) KEL_NOEXCEPT;

/* Sets the clip window, inclusive on all four sides. Sides beyond the
 * current surface are pulled in to its edges; nothing else is checked or
 * reordered, so left > right or top > bottom gives an empty window in
 * which the clipped calls draw nothing. */
KEL_API void kclip(int16_t left, int16_t top, int16_t right, int16_t bottom) KEL_NOEXCEPT;

/* Sets current_color, the colour of the single-colour drawing calls. */
KEL_API void ksetcolor(uint8_t color) KEL_NOEXCEPT;

/* Fills the whole current surface with color, ignoring the clip window;
 * current_color is neither used nor changed. */
KEL_API void kcls(uint8_t color) KEL_NOEXCEPT;

/* Allocates a block of width x height pixels, all 0, image byte 0.
 * Returns the new block (free it with kfreeblock), or null when memory is
 * short (KEL_ERR_MEMORY) or a size is negative (KEL_ERR_ARGUMENT). */
KEL_API block kallocblock(int16_t width, int16_t height) KEL_NOEXCEPT;

/* Copies the rectangle with corners (x1, y1) and (x2, y2), inclusive and
 * in either order, of the current surface into a new block; its image byte
 * is not set. The rectangle is not clipped: the caller keeps it inside the
 * current surface (columns beyond the surface's width come out 0).
 * Returns the new block, or null when memory is short (KEL_ERR_MEMORY) or
 * the rectangle is wider or taller than 32767 (KEL_ERR_ARGUMENT). */
KEL_API block knewblock(int16_t x1, int16_t y1, int16_t x2, int16_t y2) KEL_NOEXCEPT;

/* Releases a block; null does nothing. b must not be the current surface. */
KEL_API void kfreeblock(block b) KEL_NOEXCEPT;

/* Returns the width of b, which must not be null. */
KEL_API int16_t kgetblockwidth(block b) KEL_NOEXCEPT;

/* Returns the height of b, which must not be null. */
KEL_API int16_t kgetblockheight(block b) KEL_NOEXCEPT;

/* Draws block b with its top left pixel at (x, y) of the current surface,
 * clipped to the clip window. Only the low 16 bits of mode count: 0 copies
 * every pixel, any other value skips source pixels of colour 0
 * (transparency). A null block draws nothing. */
KEL_API void kputblock(int16_t x, int16_t y, block b, int32_t mode) KEL_NOEXCEPT;

/* Copies the rectangle with corners (x1, y1) and (x2, y2), inclusive, of
 * source to (x, y) of destination, a plain copy; null for either means the
 * screen. Reversed corners name the same rectangle. Only the destination
 * is clipped, to the clip window of the current surface (the caller makes
 * sure it fits the destination). The source is not clipped: the caller
 * keeps the rectangle inside it. The two rectangles must not overlap in one
 * buffer. */
KEL_API void kcopyscreen(int16_t x1, int16_t y1, int16_t x2, int16_t y2, block source, int16_t x, int16_t y, block destination) KEL_NOEXCEPT;

/* Mirrors block b in place: direction 1 reverses every row (left-right),
 * 0 exchanges the rows top to bottom (the middle row of an odd height
 * stays); any other direction, or a null block, changes nothing. */
KEL_API void kflipblock(block b, int16_t direction) KEL_NOEXCEPT;

/* Returns the colour at (x, y) of the current surface. Not clipped: the
 * caller keeps the point inside the current surface. */
KEL_API uint8_t kgetpixel(int16_t x, int16_t y) KEL_NOEXCEPT;

/* Writes current_color at (x, y) when the point lies inside the clip
 * window; otherwise does nothing. */
KEL_API void kputpixel(int16_t x, int16_t y) KEL_NOEXCEPT;

/* Writes current_color at (x, y) without looking at the clip window: the
 * caller keeps the point inside the current surface. */
KEL_API void kfastputpixel(int16_t x, int16_t y) KEL_NOEXCEPT;

/* Stores value in the image byte of b, the byte behind its pixels kept for
 * the caller's own use. A null block does nothing. */
KEL_API void kset_imagebyte(block b, uint8_t value) KEL_NOEXCEPT;

/* Returns the image byte of b, or 0 for a null block. */
KEL_API uint8_t kget_imagebyte(block b) KEL_NOEXCEPT;

/* Returns the image bit (bit 0 of the image byte) of b, 0 or 1; 0 for a
 * null block. */
KEL_API uint8_t kget_imagebit(block b) KEL_NOEXCEPT;

/* For each entry first..last (inclusive) of the block table, sets the image
 * bit to 1 when the block has at least one pixel of colour 0, else to 0;
 * bits 1-7 are kept. Null entries are skipped; first > last does nothing. */
KEL_API void kupdate_imagebytes(block *table, int16_t first, int16_t last) KEL_NOEXCEPT;

/* ------------------------------------------------------------------ */
/* Library files                                                       */
/* ------------------------------------------------------------------ */

/* The scrambler that hides names and passwords in library files:
 * state = (MULTIPLIER * state + ADDEND) rem MODULUS in wrapping 32-bit
 * arithmetic (the remainder has the sign of the dividend); then
 * q = (float)state / MODULUS and p = q * SCALE, each rounded to float, and
 * the result is p truncated toward zero: (int)p. Every program that writes
 * library files uses these values. */
#define KEL_SCRAMBLE_MULTIPLIER 3421
#define KEL_SCRAMBLE_ADDEND 12347
#define KEL_SCRAMBLE_MODULUS 32400
#define KEL_SCRAMBLE_SCALE 128.0f

/* Sets the library file from which every loader reads the files it is
 * asked for, and reads its directory (once: a library that changes on disk
 * must be set again). Null returns to plain files. A library file that
 * cannot be opened prints "\nCannot find library file: NAME\n" and ends
 * the process with exit code 1 (KEL_ERR_OPEN; when a fatal hook returns,
 * the library file stays set with an empty directory, so that every load
 * through it fails). */
KEL_API void setlib(const char *name) KEL_NOEXCEPT;

/* Sets the password (its first 15 characters) that every load from a
 * library file checks; it stays in force across setlib calls. Nothing is
 * checked here: a wrong password shows at the next load, which ends the
 * process (KEL_ERR_PASSWORD; when a fatal hook returns, the load fails). */
KEL_API void setpassword(const char *password) KEL_NOEXCEPT;

/* Tests password, in any mix of cases, against the stored password of the
 * library header read last (setlib reads one). Returns 1 when it opens the
 * library file (an empty stored password accepts every password; a given
 * one that begins with the stored one is accepted), else 0. */
KEL_API int32_t checkpassword(const char *password) KEL_NOEXCEPT;

/* Reads the seed and the stored password from the header of the library
 * file just opened. A step of setlib and of every load, which each takes
 * itself from the file it has open; a program has no need to call it, and
 * between calls no file is open: called by a program it changes nothing. */
KEL_API void readheader(void) KEL_NOEXCEPT;

/* Looks name up (in upper case) in the directory that setlib read and
 * remembers the entry's place and size for the load that follows. A name
 * that is not there prints "File not found in library: NAME" and ends the
 * process with exit code 1 (KEL_ERR_OPEN; when a fatal hook returns, no
 * entry is remembered and a load that follows fails). */
KEL_API void findfile(const char *name) KEL_NOEXCEPT;

/* Reads the whole data of the library entry name into a new buffer, which
 * the caller releases with free(). Returns the buffer, or null when no
 * library file is set (KEL_ERR_ARGUMENT), the entry is empty (nothing is
 * recorded) or memory is short. A missing name, a wrong password, an
 * unreadable library file or an entry shorter than its size end the
 * process with exit code 1 and a message (KEL_ERR_OPEN, KEL_ERR_PASSWORD,
 * KEL_ERR_OPEN, KEL_ERR_FORMAT; when a fatal hook returns: null). */
KEL_API uint8_t *lib2buf(const char *name) KEL_NOEXCEPT;

/* Sets a library file held in memory, as setlib sets one on disk: size
 * bytes at data are copied (the caller may free them afterwards) and every
 * loader then reads the files it is asked for from the copy, with the same
 * look-up, password check and fatal ends; lib2buf and checkpassword work
 * on it too. Messages name it "memory". A later setlib or setlib_mem
 * replaces it. Returns 0, or -1 with the library state unchanged when data
 * is null with a size (KEL_ERR_ARGUMENT) or memory for the copy is short
 * (KEL_ERR_MEMORY). */
KEL_API int32_t setlib_mem(const void *data, size_t size) KEL_NOEXCEPT;

/* One entry of a library file's directory, as klistlib lists it. */
typedef struct {
    char name[13];    /* the de-scrambled name (letters a-z in upper case), ended by a zero byte */
    uint32_t size;    /* the data size */
    uint64_t offset;  /* file position of the first data byte */
    int32_t findable; /* 1: a load (findfile) of this name finds this entry; 0: unreachable */
    int32_t complete; /* 1: all size bytes of data are in the file; 0: the file ends inside them */
    int32_t name_length; /* the stored name's length, 1 to 12: more than strlen(name) when the name holds a zero byte */
} kel_lib_entry;

/* The longest entry name and password a library file stores, in bytes. */
#define KEL_LIB_NAME_MAX 12
#define KEL_LIB_PASSWORD_MAX 15

/* Lists the directory of the library file library as setlib reads it, in
 * file order: the first capacity entries go into entries (null with
 * capacity 0 asks for the count only). An entry is findable when a load
 * through the library file finds it by its name: its name has no zero byte
 * and no letter a-z that a name given to findfile could match (names are
 * looked up in upper case), and no earlier entry has the same name (the
 * first one is found). password (null: none) must open the library file,
 * as for a load. Returns the number of entries, or -1 when the file cannot
 * be opened (KEL_ERR_OPEN), is shorter than a library file's 21-byte
 * header (KEL_ERR_FORMAT), the password does not open it
 * (KEL_ERR_PASSWORD), or capacity is negative or entries null with a
 * capacity (KEL_ERR_ARGUMENT). A damaged directory (a cut entry header, a
 * name length of 0 or above 12, the last entry's data cut short) still
 * returns the entries before the damage, as setlib reads them, and records
 * KEL_ERR_FORMAT with where the directory ends. Changes no library state. */
KEL_API int32_t klistlib(const char *library, const char *password, kel_lib_entry *entries, int32_t capacity) KEL_NOEXCEPT;

/* klistlib for a library file of size bytes at data (messages name it
 * "memory"). */
KEL_API int32_t klistlib_mem(const void *data, size_t size, const char *password, kel_lib_entry *entries, int32_t capacity) KEL_NOEXCEPT;

/* A library file being written: made by kcreatelib, ended by kcloselib. */
typedef struct kel_lib_writer kel_lib_writer;

/* Starts writing the library file library through the save path that
 * ksavefile takes: nothing has the name until kcloselib, and a library file
 * it replaces stays as it was until then. password (null or "": none, and
 * every password opens the file) is stored with letters a-z in upper case,
 * as a load compares it; seed starts the name scrambler (any value; it
 * decides the stored bytes only). Returns the writer, or null when the
 * password is longer than KEL_LIB_PASSWORD_MAX bytes or holds a space (a
 * stored password ends at its first space, so the part before it would open
 * the file) (KEL_ERR_ARGUMENT), the file cannot be created (KEL_ERR_OPEN) or
 * memory is short (KEL_ERR_MEMORY). */
KEL_API kel_lib_writer *kcreatelib(const char *library, const char *password, int32_t seed) KEL_NOEXCEPT;

/* Appends the entry name with the size bytes at data (the caller keeps
 * them). The name, 1 to KEL_LIB_NAME_MAX bytes, is stored with letters a-z
 * in upper case, so that a load finds it by its name in any case; an entry
 * of a name stored before is stored too, and loads find the first. Returns
 * 0, or 1 when writer is null, the name is null, empty or too long, or data
 * is null with a size (KEL_ERR_ARGUMENT; the writer goes on), or the write
 * failed (KEL_ERR_IO; every later kaddlib fails too and kcloselib removes
 * the new file). While an entry begun by kaddlib_begin is not ended,
 * kaddlib fails (KEL_ERR_ARGUMENT) and the writer goes on. */
KEL_API int32_t kaddlib(kel_lib_writer *writer, const char *name, const void *data, uint32_t size) KEL_NOEXCEPT;

/* Entries in pieces, for data that need not be in memory at once: the same
 * file as kaddlib writes with the same name and bytes. kaddlib_begin starts
 * the entry name (as kaddlib stores it) of exactly size bytes; the writer is
 * then inside the entry. kaddlib_piece appends the size bytes at data (the
 * caller keeps them) to it, and kaddlib_end ends it once all its bytes are
 * there. None of them allocates. Each returns 0, or 1 with the failure
 * recorded: writer null; kaddlib_begin inside an entry, kaddlib_piece or
 * kaddlib_end outside one; a name null, empty or too long; data null with a
 * size; a piece larger than the bytes the entry still has room for
 * (KEL_ERR_ARGUMENT; nothing is written and the writer goes on, still inside
 * or outside the entry); or a write failed (KEL_ERR_IO: as for kaddlib).
 * kaddlib_end of an entry that lacks bytes ends it and fails
 * (KEL_ERR_ARGUMENT): its header announces bytes the file lacks, so every
 * later write fails and kcloselib removes the new file. */

/* Begins the entry name of exactly size bytes, to come through
 * kaddlib_piece; 0 or 1, as said above. */
KEL_API int32_t kaddlib_begin(kel_lib_writer *writer, const char *name, uint32_t size) KEL_NOEXCEPT;
/* Appends the size bytes at data to the entry begun; 0 or 1, as said above. */
KEL_API int32_t kaddlib_piece(kel_lib_writer *writer, const void *data, size_t size) KEL_NOEXCEPT;
/* Ends the entry begun, which must have all its bytes; 0 or 1, as said above. */
KEL_API int32_t kaddlib_end(kel_lib_writer *writer) KEL_NOEXCEPT;

/* Ends writer and frees it. With discard 0 the new file gets its name when
 * every write succeeded, replacing an older file of that name; returns 0,
 * or 1 when a write failed or naming it failed (KEL_ERR_IO), and the new
 * file is then removed with the older one untouched. With discard 1 the
 * new file is removed and 0 returned. A null writer returns 1
 * (KEL_ERR_ARGUMENT). With discard 0, an entry begun and not ended, or one
 * ended short, makes it fail too (KEL_ERR_ARGUMENT): the new file is
 * removed. */
KEL_API int32_t kcloselib(kel_lib_writer *writer, int32_t discard) KEL_NOEXCEPT;

/* ------------------------------------------------------------------ */
/* Threads                                                             */
/* ------------------------------------------------------------------ */

/* Every call keeps to one thread at a time, except the calls listed here:
 * they may run in several threads at once, beside each other and beside
 * the calls of the one thread that uses the rest of the toolkit (drawing
 * on a surface while another thread loads the next level's pictures), when
 *
 *   - each call is given its own palette, blocks, sprite table, font, data
 *     and file names: no two threads at once hand the same palette, block,
 *     table or font to calls that write or free it, and no file is written
 *     by one thread while another writes or reads it;
 *   - for the loads by name: no library file is set (none has been, or
 *     setlib(NULL) ended it), and setlib, setlib_mem and kel_set_fatal are
 *     not called meanwhile. With a library file set, every load by name
 *     reads through it and keeps to one thread at a time.
 *
 * Their failures go to the record of the thread that made the call
 * (kel_error). The calls:
 *
 *   - the loaders' memory forms: kloadpcx_mem, kloadbmp_mem, kloadpng_mem,
 *     kloadcel_mem, kloadiff_mem, kloadpak_mem, kloadimage_mem,
 *     kloadblock_mem, kloadsprites_mem, kloadpalette_mem, kloadfont_mem;
 *   - the loads by name, on the condition above: kloadpcx, kloadbmp,
 *     kloadpng, kloadcel, kloadiff, kloadpak, kloadimage, kloadblock,
 *     kloadsprites, kloadfont, and kloadpalette (whose missing file ends
 *     the process, or calls the fatal hook in the thread that failed);
 *   - the savers: ksavepcx, ksavebmp, ksavepng, ksavecel, ksavepak,
 *     ksaveimage, ksaveblock, ksavesprites, ksavepalette, ksavefile,
 *     ksavefile_flags;
 *   - the format list: kimageformat, kimageformat_by_name,
 *     kimageformat_by_content, and the calls its records hold (their loads
 *     by name on the condition above);
 *   - library files of the caller's own: klistlib, klistlib_mem, and
 *     kcreatelib, kaddlib, kcloselib (each writer in one thread at a time);
 *   - the blocks and fonts these give: kallocblock, kgetblockwidth,
 *     kgetblockheight, kfreeblock, kfreesprites, kfreefont;
 *   - the failure record: kel_error, kel_error_text, kel_clear_error;
 *   - kel_pixel_limit and kel_set_pixel_limit: a load that runs while the
 *     limit changes checks each picture against the old or the new one;
 *   - sounds: kloadwav_mem, kloadvoc_mem, kloadmodule_mem, and kloadwav,
 *     kloadvoc and kloadmodule on the condition above; ksavewav;
 *     kfreesound and kfreemodule; kel_sound_limit and kel_set_sound_limit
 *     (as for the pixel limit);
 *   - a mixer: as its section says, one thread may call kmix while one
 *     other makes the mixer's other calls, and mixers of their own may run
 *     in as many threads as there are mixers. */

/* ------------------------------------------------------------------ */
/* Loaders and savers                                                  */
/* ------------------------------------------------------------------ */

/* Each loader has a memory form, kloadNAME_mem, that reads the file's
 * size bytes at data instead of a file, with the same decoder and the same
 * results; it never reads from a library file, and a null data with a size
 * fails with KEL_ERR_ARGUMENT. Its failures name the input "memory".
 *
 * Every failure of a loader or saver is recorded (kel_error): KEL_ERR_OPEN
 * for a file that cannot be opened or created (also a name missing from the
 * library file), KEL_ERR_FORMAT for one that is not of the format or is
 * damaged, KEL_ERR_UNSUPPORTED for a variant the loader does not read,
 * KEL_ERR_MEMORY, KEL_ERR_PASSWORD, and KEL_ERR_IO for a write that failed.
 * The message begins with the file's name. Through a library file, the
 * missing name and the wrong password end the process as setlib and
 * findfile say, unless a fatal hook returns: the load then fails.
 *
 * Every saver (and ksavefile, kcreatelib) writes through one save path: a
 * new file in the target's folder, flushed to the disk (fsync) and renamed
 * over the target only when written whole, the folder flushed after, so
 * that a failure, a kill or a power loss leaves the old file or the new
 * one, whole. Because the new file is made beside the old one, a file in a
 * folder the process may not write cannot be saved, even where the file
 * itself is writable: KEL_ERR_OPEN, "NAME: cannot be created: the folder
 * DIR is not writable (a save writes the new file beside the old one and
 * renames it over it, so the folder must be writable as well as the
 * file)" (for a new file, the message ends at "not writable"). Where
 * memory for the save's buffer is short, the file cannot be created
 * (KEL_ERR_MEMORY, "NAME: out of memory"). */

/* Sets the largest picture, in pixels, that a loader may allocate: a file
 * whose picture (or one of whose sprite blocks) is larger is refused
 * (null; kloadsprites stops there; KEL_ERR_TOO_LARGE) before anything is
 * allocated. A limit below the default also bounds, in bytes, the buffers
 * of lib2buf and kloadfont, which return null for a larger entry or font
 * file (KEL_ERR_TOO_LARGE). The default, 32767 x 32767 (1 073 676 289),
 * is the largest block a file can describe and leaves lib2buf and
 * kloadfont unbounded; setting it again restores that. Never fails. */
KEL_API void kel_set_pixel_limit(uint32_t pixels) KEL_NOEXCEPT;
/* The limit that kel_set_pixel_limit set last, or the default. */
KEL_API uint32_t kel_pixel_limit(void) KEL_NOEXCEPT;

/* Loads a PAK image (run-length coded block) from a plain file, or from
 * the library file when one is set. Returns a new block, or null when the
 * file cannot be opened, is damaged or truncated, or memory is short. */
KEL_API block kloadpak(const char *name) KEL_NOEXCEPT;
/* kloadpak of the PAK file of size bytes at data. */
KEL_API block kloadpak_mem(const void *data, size_t size) KEL_NOEXCEPT;

/* Writes block b as a PAK file (always a plain file). Returns 0, or 1 when
 * the file cannot be created or written whole (a file it would replace
 * then stays as it was). */
KEL_API int32_t ksavepak(const char *name, block b) KEL_NOEXCEPT;

/* Loads sprites first..last of a sprite file into table and its 256
 * colours into palette (values as stored). Entries first..last are set to
 * null first (blocks there are not freed: kfreesprites them beforehand),
 * then filled with the file's blocks; sprites the file lacks stay null.
 * Returns 0 when the file was opened (also when it is not a sprite file,
 * which leaves palette and table unchanged, or when it is truncated, which
 * ends the load at the first sprite it cannot fill; both are recorded as
 * KEL_ERR_FORMAT), -1 when it cannot be opened. */
KEL_API int32_t kloadsprites(palette_entry *palette, const char *name, block *table, int16_t first, int16_t last) KEL_NOEXCEPT;
/* kloadsprites of the sprite file of size bytes at data: 0, or -1 for null
 * data with a size. */
KEL_API int32_t kloadsprites_mem(palette_entry *palette, const void *data, size_t size, block *table, int16_t first, int16_t last) KEL_NOEXCEPT;

/* Writes the palette and sprites first..last of table as a sprite file
 * (numbers below first are stored as empty). Returns 0, or -1 when the
 * file cannot be created or written whole (a file it would replace then
 * stays as it was). */
KEL_API int32_t ksavesprites(palette_entry *palette, const char *name, block *table, int16_t first, int16_t last) KEL_NOEXCEPT;

/* Frees the blocks of table entries first..last and sets the entries to
 * null; null entries are skipped. */
KEL_API void kfreesprites(block *table, int16_t first, int16_t last) KEL_NOEXCEPT;

/* Loads a block file (width, height, pixels). Returns a new block, or null
 * when the file cannot be opened, its size is negative or far beyond what
 * the file holds, or memory is short. Pixels a short file lacks are 0. */
KEL_API block kloadblock(const char *name) KEL_NOEXCEPT;
/* kloadblock of the block file of size bytes at data. */
KEL_API block kloadblock_mem(const void *data, size_t size) KEL_NOEXCEPT;

/* Writes block b as a block file (always a plain file). Returns 0, or 1
 * when the file cannot be created or written whole (a file it would
 * replace then stays as it was). */
KEL_API int32_t ksaveblock(const char *name, block b) KEL_NOEXCEPT;

/* Fills palette with the 768 bytes of a palette file, unchanged; bytes a
 * short file lacks become 255. A plain file that cannot be opened prints
 * "\nCould not find palette file.\n" and ends the process with exit code
 * 1 (a library file that cannot be opened: as setlib); KEL_ERR_OPEN. When a
 * fatal hook returns, palette stays as it was. */
KEL_API void kloadpalette(const char *name, palette_entry *palette) KEL_NOEXCEPT;
/* kloadpalette of the palette file of size bytes at data (bytes it lacks
 * become 255). Returns 0, or -1 for null data with a size (palette then
 * unchanged). */
KEL_API int32_t kloadpalette_mem(const void *data, size_t size, palette_entry *palette) KEL_NOEXCEPT;

/* Writes the 256 colours of palette as a palette file (always a plain
 * file). Returns nothing: a file that cannot be created or written whole
 * is not written (the failure is recorded), and a file it would replace
 * then stays as it was. */
KEL_API void ksavepalette(const char *name, palette_entry *palette) KEL_NOEXCEPT;

/* Writes the size bytes at data as the plain file name through the save
 * path every saver takes: into a new file beside it, flushed to the disk
 * and renamed over name only when written whole, so that a failure (or a
 * power loss) leaves a file it would replace as it was; a regular file's
 * permissions (and, where the process may, owner and group) are kept, a
 * symbolic link is followed, and a folder, a FIFO or a device is refused.
 * The folder must be writable, also to replace a writable file in it (see
 * the section's notes). For programs that write files of their own formats
 * as the toolkit writes its files. Returns 0, or 1 when the file cannot be
 * created (KEL_ERR_OPEN, or KEL_ERR_MEMORY for the save's buffer), cannot
 * be flushed or written whole (KEL_ERR_IO), or data is null with a size
 * (KEL_ERR_ARGUMENT). */
KEL_API int32_t ksavefile(const char *name, const void *data, size_t size) KEL_NOEXCEPT;

/* What ksavefile_flags does with a name that is already there. */
#define KEL_SAVE_KEEP_EXISTING 1u /* never replace: fail when anything has the name */
#define KEL_SAVE_NO_FOLLOW 2u     /* a symbolic link of that name is replaced itself, not followed */
/* How ksavefile_flags writes. */
#define KEL_SAVE_NO_SYNC 4u       /* no flush to the disk: faster, but a power loss may leave the name empty */

/* ksavefile with flags: 0 is ksavefile. With KEL_SAVE_KEEP_EXISTING the
 * file gets its name only where nothing (a file, a link, a folder) has it,
 * also when one appears while it is written, and fails otherwise
 * (KEL_ERR_OPEN, "NAME: exists: not replaced"); with KEL_SAVE_NO_FOLLOW a
 * regular file or a symbolic link of that name is replaced, the link itself
 * and never what it points to. For programs that unpack files whose names
 * they do not choose. KEL_SAVE_NO_SYNC, alone or with either, skips the
 * flushes to the disk of the new file and its folder (a save is then as
 * whole-or-nothing against failures and kills, but after a power loss the
 * name may hold an empty or partial file on some file systems), for
 * callers that prefer speed; the savers always flush. Returns 0, or 1 as
 * ksavefile does, and when the last component of name is empty, "." or
 * ".." or flags holds an unknown bit (KEL_ERR_ARGUMENT). */
KEL_API int32_t ksavefile_flags(const char *name, const void *data, size_t size, uint32_t flags) KEL_NOEXCEPT;

/* Gives ksavefile_pieces the next size bytes of the file into buffer:
 * returns 0, or nonzero to give the save up (it may record why first). */
typedef int32_t (*kel_save_source)(void *user, void *buffer, size_t size);
/* The largest piece a kel_save_source is asked for, in bytes. */
#define KEL_SAVE_PIECE_BYTES 65536

/* ksavefile_flags of a file of size bytes (up to 2^64 - 1) that source
 * gives in pieces, in order, each of at most KEL_SAVE_PIECE_BYTES, through
 * one buffer of the call's own on the stack (no allocation), so that a
 * program writes a file larger than it would hold in memory: source(user,
 * buffer, n) fills the n bytes of the next piece. The file gets its name
 * only when all size bytes are written, as for ksavefile_flags (flags 0:
 * as ksavefile). Returns 0, or 1 with ksavefile_flags' failures, and when
 * source is null (KEL_ERR_ARGUMENT) or gives up (its own failure, or
 * KEL_ERR_IO, "the data to save could not be read"): the new file is then
 * removed and a file it would replace stays as it was. */
KEL_API int32_t ksavefile_pieces(const char *name, uint64_t size, kel_save_source source, void *user, uint32_t flags) KEL_NOEXCEPT;

/* Loads a PCX image (8 bits, one colour plane, run-length coded) and its
 * 256-colour palette, each component shifted right by 2 into 0-63. Rows are
 * read bytes-per-line pixels long and cut to the width; pixels and palette
 * components past the end of the file are 255. Returns a new block, or null
 * when the file cannot be opened, is not such a PCX (palette then unchanged),
 * has a width or height of 0 or above 32767 or a bytes-per-line count below
 * the width, announces far more pixels than it holds, or memory is short. */
KEL_API block kloadpcx(const char *name, palette_entry *palette) KEL_NOEXCEPT;
/* kloadpcx of the PCX file of size bytes at data. */
KEL_API block kloadpcx_mem(const void *data, size_t size, palette_entry *palette) KEL_NOEXCEPT;
/* Writes b and palette (components shifted left by 2) as a 256-colour PCX
 * file name. Returns 0, or 1 when the file cannot be created or written
 * whole (a file it would replace then stays as it was). */
KEL_API int32_t ksavepcx(const char *name, block b, palette_entry *palette) KEL_NOEXCEPT;
/* Loads an uncompressed BMP of 1, 4, 8 or 24 bits per pixel, or a
 * run-length coded one of 8 (BI_RLE8) or 4 bits (BI_RLE4), into colour
 * indices. Palette entries 0 and 1 become black and white first (also when
 * the load fails); 4 and 8 bits read the file's colours (as many as its
 * colours-used field says, else all), shifted right by 2; 24 bits give grey
 * levels red x 30 / 100 + green x 59 / 100 + blue x 11 / 100 and a grey-ramp
 * palette. Takes 12-byte core and 40-byte or longer headers, bottom-up and
 * top-down rows. Run-length data: pixels it skips (end of line, delta, an
 * early end) are 0, pixels beyond the right edge are dropped; a picture of
 * more than 65 536 pixels plus 1 032 per byte of its data (the bytes from
 * the data offset to the end) is refused before anything is allocated
 * (KEL_ERR_FORMAT; runs give at most 127.5 pixels a byte). Returns a new
 * block, or null when the file cannot be opened, is not such a BMP, has
 * another compression (KEL_ERR_UNSUPPORTED, naming it), has a width or
 * height of 0 or above 32767, its rows cannot be read whole (run-length
 * data that ends before the picture does), or memory is short. */
KEL_API block kloadbmp(const char *name, palette_entry *palette) KEL_NOEXCEPT;
/* kloadbmp of the BMP file of size bytes at data. */
KEL_API block kloadbmp_mem(const void *data, size_t size, palette_entry *palette) KEL_NOEXCEPT;
/* Writes b and palette (components shifted left by 2) as an 8-bit BMP file
 * name. Returns 0, or 1 when the file cannot be created or written whole (a
 * file it would replace then stays as it was). */
KEL_API int32_t ksavebmp(const char *name, block b, palette_entry *palette) KEL_NOEXCEPT;
/* Loads a PNG of any colour type and bit depth (interlaced too) into colour
 * indices. A paletted PNG keeps its indices, and palette entry i becomes
 * its colour i with each component divided by 4 (entries beyond the PNG's
 * palette are not changed); a grey PNG without alpha keeps its grey levels
 * as indices (16 bits: the high byte) and gets the grey ramp of its depth,
 * level k of depth d being k x 255 / (2^d - 1) divided by 4. Any other PNG
 * (true colour, grey with alpha) is mapped onto palette as it is: a pixel
 * of alpha 0 becomes 0, any other the entry nearest to its colour (each
 * entry's components taken as v x 255 / 63 rounded, the squared distance
 * of the three 8-bit components; ties go to the lowest index), and palette
 * is not changed. Every chunk's checksum is checked and the file must end
 * with IEND; a file cut short anywhere, inside a checksum too, is refused.
 * Chunks the load does not use (text, compressed text, colour profiles and
 * every other ancillary chunk but tRNS) are skipped, never inflated. A
 * picture whose raw rows (a filter byte and the packed samples
 * each) would be more than 1032 times its input, more than deflate can
 * give, is refused before anything is allocated; a load then takes the
 * block, one row of samples, and for a picture mapped onto palette 4 bytes
 * a pixel while it decodes. Returns a new block, or null when
 * the file cannot be opened (KEL_ERR_OPEN), is not a PNG or is damaged (a
 * wrong checksum, cut short, no IEND, a width or height of 0:
 * KEL_ERR_FORMAT), is wider or taller than 32767 (KEL_ERR_TOO_LARGE),
 * memory is short (KEL_ERR_MEMORY), or the toolkit was built without PNG
 * (KEL_ERR_UNSUPPORTED). */
KEL_API block kloadpng(const char *name, palette_entry *palette) KEL_NOEXCEPT;
/* kloadpng from size bytes at data (messages name it "memory"); a null
 * data with a size is KEL_ERR_ARGUMENT. */
KEL_API block kloadpng_mem(const void *data, size_t size, palette_entry *palette) KEL_NOEXCEPT;
/* Loads a PNG of any colour type and bit depth (interlaced too) as true
 * colour: 4 bytes a pixel, red, green, blue and alpha (0 fully transparent,
 * 255 opaque), rows from the top, width x 4 bytes each, with nothing between
 * them. Samples of fewer than 8 bits are scaled to 8 bits, 16-bit samples
 * give their high byte; grey gives equal red, green and blue; a paletted
 * PNG gives its palette's colours, and its tRNS chunk, like that of a grey
 * or true-colour PNG, gives the alpha (255 where it says nothing). The file
 * is checked and refused as kloadpng does it (checksums, IEND, the pixel
 * limit of kel_set_pixel_limit, at most 32767 a side, the 1032-times
 * bound); a load takes the 4 bytes a pixel of the result and, while it
 * decodes, one byte a pixel more. Through the library file like every
 * loader. Stores the picture's width and height in *width and *height, and
 * in *paletted 1 when the file is a paletted PNG (kloadpng keeps its
 * indices) or 0; any of the three may be null. Returns the pixels, which
 * the caller releases with free(), or null with the failures of kloadpng
 * (the three values then unchanged). */
KEL_API uint8_t *kloadpng_rgba(const char *name, int32_t *width, int32_t *height, int32_t *paletted) KEL_NOEXCEPT;
/* kloadpng_rgba from size bytes at data (messages name it "memory"); a null
 * data with a size is KEL_ERR_ARGUMENT. */
KEL_API uint8_t *kloadpng_rgba_mem(const void *data, size_t size, int32_t *width, int32_t *height, int32_t *paletted) KEL_NOEXCEPT;
/* Writes b as an 8-bit paletted PNG file name, its palette the 256 entries
 * of palette with each component v written as v x 255 / 63 rounded, so
 * that kloadpng gives back the same pixels and palette; no transparency is
 * written. Returns 0, or 1 when the file cannot be created or written whole
 * (a file it would replace then stays as it was), b has no pixels
 * (KEL_ERR_ARGUMENT) or the toolkit was built without PNG
 * (KEL_ERR_UNSUPPORTED). */
KEL_API int32_t ksavepng(const char *name, block b, palette_entry *palette) KEL_NOEXCEPT;
/* Loads a CEL image and its palette (0-63, unchanged). A short file keeps
 * what it holds; missing pixels are 0. Returns a new block, or null when the
 * file cannot be opened, its signature is not 0x9119 (palette then
 * unchanged), its width or height is 0 or above 32767, it announces far more
 * pixels than it holds, or memory is short. */
KEL_API block kloadcel(const char *name, palette_entry *palette) KEL_NOEXCEPT;
/* kloadcel of the CEL file of size bytes at data. */
KEL_API block kloadcel_mem(const void *data, size_t size, palette_entry *palette) KEL_NOEXCEPT;
/* Writes b and palette (unchanged) as a CEL file name. Returns 0, or 1 when
 * the file cannot be created or written whole (a file it would replace then
 * stays as it was). */
KEL_API int32_t ksavecel(const char *name, block b, palette_entry *palette) KEL_NOEXCEPT;
/* Loads an IFF picture (ILBM or PBM, uncompressed or ByteRun1) and its colour
 * map; after a CMAP chunk all 768 palette bytes are shifted right by 2. A
 * wrong library password ends the process with exit code 1 and no message.
 * Returns a new block, or null when the file cannot be opened, is not an IFF
 * group, ends before its BODY, has a BODY before its BMHD, planes 0 or above
 * 8, a width or height of 0 or above 32767, a body row that cannot be read
 * or decoded to its length, or memory is short (a CMAP read before the
 * failure has changed the palette). */
KEL_API block kloadiff(const char *name, palette_entry *palette) KEL_NOEXCEPT;
/* kloadiff of the IFF file of size bytes at data. */
KEL_API block kloadiff_mem(const void *data, size_t size, palette_entry *palette) KEL_NOEXCEPT;

/* Pictures of any format the toolkit reads. The formats, in the order
 * kloadimage tests them, are listed by kimageformat: PCX, BMP, CEL, IFF
 * (read only), PNG and PAK (no mark of its own, no palette). A record
 * carries the format's own calls, so that a program can load and save any
 * of them through the list without naming each. */
typedef struct {
    const char *name;       /* "PCX" */
    const char *extensions; /* lower case, without the dot, separated by spaces: "iff lbm ilbm" */
    int32_t by_content;     /* 1: kloadimage knows it by its first bytes; 0: it has no mark and is tried last, by decoding */
    int32_t can_save;       /* 1: ksaveimage writes it (save is not null) */
    int32_t palette;        /* 1: its files hold a palette, which load fills in; 0: load leaves the palette untouched (PAK) */
    /* The format's loader by name (kloadpcx, ...; through the library file
     * like every loader): a new block, or null with the failure recorded.
     * For PAK it is kloadpak, the palette argument unused. Never null. */
    block (*load)(const char *name, palette_entry *palette);
    /* The same loader's memory form (kloadpcx_mem, ...). Never null. */
    block (*load_mem)(const void *data, size_t size, palette_entry *palette);
    /* The format's saver (ksavepcx, ...; for PAK ksavepak, the palette
     * unused): 0, or 1 with the failure recorded. Null when the toolkit
     * does not write the format (IFF). */
    int32_t (*save)(const char *name, block b, palette_entry *palette);
} kel_image_format;

/* Loads a picture of any format in the list, recognised by its content,
 * whatever its name says: the first format whose mark the file's first
 * bytes carry is decoded exactly as its own loader (kloadpcx, kloadbmp,
 * ...) does, palette rules included; with no mark matching, the formats
 * without a mark are tried. Through the library file like every loader.
 * Returns a new block, or null with the failure recorded: the file cannot
 * be opened, no format recognises it ("not a picture of a format the
 * toolkit reads", KEL_ERR_FORMAT), or its format's loader refuses it (that
 * loader's reason). */
KEL_API block kloadimage(const char *name, palette_entry *palette) KEL_NOEXCEPT;

/* kloadimage of the size bytes at data. */
KEL_API block kloadimage_mem(const void *data, size_t size, palette_entry *palette) KEL_NOEXCEPT;

/* Writes b and palette in the format that the extension of name (after its
 * last dot, any case) names, as that format's saver does. Returns 0, or 1
 * with the failure recorded: no format has that extension
 * (KEL_ERR_ARGUMENT), the toolkit does not write the format
 * (KEL_ERR_UNSUPPORTED), or the saver's failures. */
KEL_API int32_t ksaveimage(const char *name, block b, palette_entry *palette) KEL_NOEXCEPT;

/* The index-th format of the list (from 0), or null past its end. The
 * record lives as long as the library. */
KEL_API const kel_image_format *kimageformat(int32_t index) KEL_NOEXCEPT;

/* The format whose extensions hold that of name (after its last dot, any
 * case), or null. */
KEL_API const kel_image_format *kimageformat_by_name(const char *name) KEL_NOEXCEPT;

/* The format whose mark the first bytes of data (size of them) carry, or
 * null (also for a format without a mark). */
KEL_API const kel_image_format *kimageformat_by_content(const void *data, size_t size) KEL_NOEXCEPT;

/* ------------------------------------------------------------------ */
/* Drawing                                                             */
/* ------------------------------------------------------------------ */

/* Draws a line from (x1, y1) to (x2, y2), both ends included, in
 * current_color; each pixel is clipped on its own to the clip window. */
KEL_API void kline(int16_t x1, int16_t y1, int16_t x2, int16_t y2) KEL_NOEXCEPT;

/* Fills columns x1..x2 (either order) of row y with current_color, cut to
 * the clip window's columns. The row is not tested: the caller keeps it on
 * the current surface. Has the form of a span_function. */
KEL_API void khline(int16_t x1, int16_t x2, int16_t y) KEL_NOEXCEPT;

/* Draws a line like kline, faster: horizontal and vertical lines on a
 * visible row or column are clipped, all others are not, and the caller
 * keeps them inside the current surface. */
KEL_API void kfline(int16_t x1, int16_t y1, int16_t x2, int16_t y2) KEL_NOEXCEPT;

/* Draws a patterned line: pixel k of the line, counted from (x1, y1),
 * gets current_color when bit k mod 16 of style is 1 and is left as it is
 * when 0. Not clipped: the caller keeps the line inside the current
 * surface. */
KEL_API void kstyleline(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint16_t style) KEL_NOEXCEPT;

/* Traces a line without drawing: for each pixel (x, y) of it inside the
 * clip window, stores y in table[x] (the last such pixel of a column
 * wins). table has at least clip_right + 1 entries; others are kept. */
KEL_API void ksline(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t *table) KEL_NOEXCEPT;

/* Computes steps points of the Bezier curve of the count control points
 * into curve (x and y truncated toward zero; u and v left as they are),
 * from the first control point at t = 0 towards the last. Draws nothing.
 * count below 1, steps below 2, or no memory for the work table
 * (KEL_ERR_MEMORY) leave curve unchanged. */
KEL_API void kbezier(poly_point *points, int16_t count, poly_point *curve, int16_t steps) KEL_NOEXCEPT;

/* Draws the outline of the rectangle with corners (x1, y1) and (x2, y2),
 * inclusive and in either order, in current_color, clipped. */
KEL_API void krectangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2) KEL_NOEXCEPT;

/* Fills the rectangle with corners (x1, y1) and (x2, y2), inclusive and in
 * either order, with current_color, clipped. */
KEL_API void kbar(int16_t x1, int16_t y1, int16_t x2, int16_t y2) KEL_NOEXCEPT;

/* Draws a raised button on the rectangle (x1, y1)-(x2, y2), clipped: an
 * outline one pixel outside it in colour 0, the face in 254, the right
 * column and bottom row in 255, the top row and left column in 253 (the
 * caller's palette gives these colours). Leaves current_color at 253. */
KEL_API void kbutt(int16_t x1, int16_t y1, int16_t x2, int16_t y2) KEL_NOEXCEPT;

/* Replaces every pixel p of the rectangle (x1, y1)-(x2, y2), inclusive and
 * in either order, clipped, by p XOR the low 8 bits of value; a second
 * identical call restores it. current_color plays no part. */
KEL_API void kxorbox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t value) KEL_NOEXCEPT;

/* Draws the outline of the circle of radius r around (cx, cy) in
 * current_color, clipped. Radius 0 writes the centre; a negative radius
 * draws nothing. */
KEL_API void kcircle(int16_t cx, int16_t cy, int16_t r) KEL_NOEXCEPT;

/* Fills the circle of radius r around (cx, cy) with current_color,
 * clipped. Each row runs from the circle's left edge to one column short
 * of its right edge, an even number of pixels, so the right-hand column of
 * kcircle's outline stays unfilled. Radius 0 or less draws nothing. */
KEL_API void kfill_circle(int16_t cx, int16_t cy, int16_t r) KEL_NOEXCEPT;

/* Draws the outline of the axis-aligned ellipse with horizontal radius rx
 * and vertical radius ry around (cx, cy) in current_color; each point is
 * clipped on its own. */
KEL_API void kellipse(int16_t cx, int16_t cy, int16_t rx, int16_t ry) KEL_NOEXCEPT;

/* Fills the axis-aligned ellipse with radii rx and ry around (cx, cy) with
 * current_color, row by row, clipped. */
KEL_API void kfill_ellipse(int16_t cx, int16_t cy, int16_t rx, int16_t ry) KEL_NOEXCEPT;

/* Floods the region of the seed (x, y): every pixel of the seed's colour
 * joined to it through such pixels left, right, up or down, inside the
 * clip window, becomes current_color. A seed outside the clip window or
 * already of current_color does nothing; when memory runs short the area
 * stays filled as far as the fill got (KEL_ERR_MEMORY). */
KEL_API void kregionfill(int16_t x, int16_t y) KEL_NOEXCEPT;

/* ------------------------------------------------------------------ */
/* Palette and fades                                                   */
/* ------------------------------------------------------------------ */

/* Stores red, green and blue (0-63) as entry index of the user palette
 * palette; palette_table is not touched. */
KEL_API void ksetrgb(uint8_t index, uint8_t red, uint8_t green, uint8_t blue, palette_entry *palette) KEL_NOEXCEPT;

/* Copies entries first..last of the user palette into palette_table as
 * blue, green, red, 0. first > last copies nothing. The display is not
 * touched: a user palette goes to it as it is, with kelp_set_colors. */
KEL_API void ksetpalette(uint8_t first, uint8_t last, palette_entry *palette) KEL_NOEXCEPT;

/* Does nothing; kept for programs that call it. */
KEL_API void kreadpalette(void) KEL_NOEXCEPT;

/* Returns the address of palette_table (256 entries of blue, green, red,
 * 0), for a program to hand to its display (kelp_set_colors takes red,
 * green, blue triples: convert each entry); changes nothing. */
KEL_API uint8_t *kelpaletteinit(void) KEL_NOEXCEPT;

/* Rotates user palette entries first..last (either order) by one place:
 * direction nonzero moves each entry up one place and the highest to the
 * lowest, 0 moves each down and the lowest to the highest. palette_table
 * is not touched: follow it with ksetpalette to see the rotation. */
KEL_API void kcolrotate(uint8_t first, uint8_t last, int16_t direction, palette_entry *palette) KEL_NOEXCEPT;

/* Scales every red, green and blue of palette_table by 1 + factor,
 * truncated toward zero and capped at 255: factors between -1 and 0
 * darken, positive ones brighten; results below 0 become 0. */
KEL_API void kgammacorrect(float factor) KEL_NOEXCEPT;

/* For every colour of the user palette: intensity += the palette_table
 * intensity x factor, truncated toward zero and capped at 255. With the
 * same colours in both, the same scaling as kgammacorrect. */
KEL_API void kgammacorrectpalette(float factor, palette_entry *palette) KEL_NOEXCEPT;

/* Fades. One step moves each red, green and blue intensity of entries
 * first..last (inclusive; none when first > last) by at most 1 towards its
 * goal. The timed fades wait delay milliseconds per step through the sleep
 * hook (kel_set_sleep), also when no entry changes, and use no heap. */

/* Fades palette_table entries first..last to black in 64 steps: each step
 * darkens a working copy of palette, copies the range into palette_table,
 * then waits. palette is not changed. */
KEL_API void kfade_out(uint8_t first, uint8_t last, int32_t delay, palette_entry *palette) KEL_NOEXCEPT;
/* Fades palette_table entries first..last from black to palette: the range
 * turns black, then 64 times one step up, copy into palette_table, wait.
 * palette ends as it began (an intensity above 64 ends as 64). */
KEL_API void kfade_in(uint8_t first, uint8_t last, int32_t delay, palette_entry *palette) KEL_NOEXCEPT;
/* Moves current towards target in 255 steps, each: one kfade_between_once
 * step, wait, copy current's range into palette_table. current ends equal
 * to target in the range. */
KEL_API void kfade_between(uint8_t first, uint8_t last, int32_t delay, palette_entry *current, palette_entry *target) KEL_NOEXCEPT;
/* One step towards black: each intensity above 0 of entries first..last goes down by 1. */
KEL_API void kfade_out_once(uint8_t first, uint8_t last, palette_entry *palette) KEL_NOEXCEPT;
/* One step up: each intensity of current below target's goes up by 1 (never down). Note the order: target first. */
KEL_API void kfade_in_once(uint8_t first, uint8_t last, palette_entry *target, palette_entry *current) KEL_NOEXCEPT;
/* One step of current towards target: up by 1 where below, down by 1 where above. */
KEL_API void kfade_between_once(uint8_t first, uint8_t last, palette_entry *current, palette_entry *target) KEL_NOEXCEPT;

/* ------------------------------------------------------------------ */
/* Polygons and triangles                                              */
/* ------------------------------------------------------------------ */

/* Rows of the polygon row table, as given to kinitpoly (0 before it, or when
 * its table could not be allocated). Scan polygons size their row arrays with it. */
KEL_VAR int16_t poly_rows;

/* Rows of each triangle edge table, as given to kinit_triangle_renderer (0
 * before it, after kdeinit_triangle_renderer, or when memory was short). */
KEL_VAR int16_t edge_rows;

/* Allocates the polygon row table for surfaces of up to rows rows, freeing
 * any earlier one. When memory is short there is no table, poly_rows is 0,
 * the filled polygons draw nothing and KEL_ERR_MEMORY is recorded. */
KEL_API void kinitpoly(int16_t rows) KEL_NOEXCEPT;

/* Frees the polygon row table; the filled polygons then draw nothing. */
KEL_API void kdeinitpoly(void) KEL_NOEXCEPT;

/* Fills a polygon (at most two edge crossings per row, as a convex one has)
 * through span(first, second, row), once per row. Each vertex is moved by
 * (dx, dy). Row y shows the polygon's cross-section at row y - 1: rows from
 * the top vertex's row + 1 to the bottom vertex's, cut to the surface's rows
 * and the table's; columns are cut by span (khline cuts them to the clip
 * window). Draws nothing for count < 1 or without a row table. */
KEL_API void ksolidpoly(poly_point *points, int16_t count, int16_t dx, int16_t dy, span_function span) KEL_NOEXCEPT;

/* Fills a polygon as ksolidpoly does with a colour ramp per row: each
 * vertex's u is its colour index. Columns are cut to the clip window. */
KEL_API void kgouraudpoly(poly_point *points, int16_t count, int16_t dx, int16_t dy) KEL_NOEXCEPT;

/* Fills a polygon as ksolidpoly does with texels of texture: each vertex's
 * u and v are its texture column and row, which must keep every texel read
 * inside the texture. masked nonzero leaves texels of colour 0 undrawn.
 * Columns are cut to the clip window; a null texture draws nothing. */
KEL_API void ktexturedpoly(poly_point *points, int16_t count, int16_t dx, int16_t dy, block texture, int16_t masked) KEL_NOEXCEPT;

/* Draws the outline of a polygon with kline in current_color, each vertex
 * moved by (dx, dy); open nonzero leaves out the closing edge. */
KEL_API void khollowpoly(poly_point *points, int16_t count, int16_t dx, int16_t dy, int16_t open) KEL_NOEXCEPT;

/* Converts a polygon into sorted crossing lists per row of the current
 * surface (up to poly_rows rows), filled by kdraw_scanpoly with the even-odd
 * rule, so that concave shapes come out right. The record's old contents are
 * not read. When memory is short the record is left empty (both pointers
 * null; KEL_ERR_MEMORY): it draws nothing and kfree_scanpoly accepts it. */
KEL_API void kscan_convertpoly(poly_point *points, int16_t count, scan_polygon *polygon) KEL_NOEXCEPT;

/* Draws a converted polygon moved by (dx, dy): for each pair of crossings
 * of a row, span(right column, left column, row). Rows moved off the
 * surface are skipped; an odd last crossing of a row is ignored. */
KEL_API void kdraw_scanpoly(int16_t dx, int16_t dy, scan_polygon *polygon, span_function span) KEL_NOEXCEPT;

/* Frees the lists and arrays of a converted polygon (poly_rows must be what
 * it was at the conversion) and sets both pointers to null. */
KEL_API void kfree_scanpoly(scan_polygon *polygon) KEL_NOEXCEPT;

/* Allocates the triangle edge tables for clip windows of up to rows rows,
 * freeing any earlier ones. When memory is short there are none, edge_rows
 * is 0, the triangle calls draw nothing and KEL_ERR_MEMORY is recorded. */
KEL_API void kinit_triangle_renderer(int16_t rows) KEL_NOEXCEPT;

/* Frees the triangle edge tables; the triangle calls then draw nothing. */
KEL_API void kdeinit_triangle_renderer(void) KEL_NOEXCEPT;

/* Fills the triangle v[0], v[1], v[2] with current_color, clipped to the
 * clip window. Its bottom row is not drawn; rows at or beyond edge_rows
 * are never drawn by any triangle call. */
KEL_API void ktriangle_solid(triangle_vertex *v) KEL_NOEXCEPT;

/* Fills a triangle with colour indices interpolated from the vertices'
 * colors (low 8 bits), bottom row included. */
KEL_API void ktriangle_gouraud(triangle_vertex *v) KEL_NOEXCEPT;

/* As ktriangle_gouraud, but each pixel becomes table[pixel x 256 + colour]
 * (table: 256 x 256 bytes); neither the bottom row nor the right end pixel
 * of a span is drawn. A null table draws nothing. */
KEL_API void ktriangle_translucent_gouraud(triangle_vertex *v, uint8_t *table) KEL_NOEXCEPT;

/* Fills a triangle with texels of texture, a 256 x 256 block (texel (u, v)
 * is pixel byte v x 256 + u), mapped affinely from the vertices' u and v,
 * which wrap modulo 256. A null texture, or a block of fewer than 65,536
 * pixels, draws nothing. */
KEL_API void ktriangle_texture(triangle_vertex *v, block texture) KEL_NOEXCEPT;

/* As ktriangle_texture with each texel passed through row shade (low 8 bits)
 * of the shade level table table (256 rows of 256 bytes). */
KEL_API void ktriangle_flat_shaded_texture(triangle_vertex *v, block texture, int16_t shade, uint8_t *table) KEL_NOEXCEPT;

/* As ktriangle_texture with each texel passed through the row of the shade
 * level table given by a shade level interpolated from the vertices' colors. */
KEL_API void ktriangle_gouraud_shaded_texture(triangle_vertex *v, block texture, uint8_t *table) KEL_NOEXCEPT;

/* As ktriangle_texture with each texel t drawn as table[pixel x 256 + t]
 * (a translucency table); neither the bottom row nor the right end pixel of
 * a span is drawn. */
KEL_API void ktriangle_translucent_texture(triangle_vertex *v, block texture, uint8_t *table) KEL_NOEXCEPT;

/* ------------------------------------------------------------------ */
/* Text                                                                */
/* ------------------------------------------------------------------ */

/* Text state, all 0 at load. */
KEL_VAR uint8_t text_color;        /* colour of glyph pixels */
KEL_VAR uint8_t text_background;   /* colour of background pixels */
KEL_VAR uint8_t text_grid;         /* 1: the built-in font takes character cells of 8 x 8 pixels */
KEL_VAR int16_t text_transparent;  /* 0: glyph pixels only; 1: background pixels only; else both */
KEL_VAR int16_t text_x;            /* pen column: where the next character of kouttextxy goes */
KEL_VAR int16_t text_y;            /* pen row: the row given to the last kouttextxy */
KEL_VAR int16_t cursor_top;        /* first filled row of the cursor cell, from text_y */
KEL_VAR int16_t cursor_bottom;     /* last filled row of the cursor cell, from text_y */
KEL_VAR int16_t cursor_flash_polls; /* keyboard polls per phase of kflashcursor; 0 or 1: one */

#if defined(__MINGW32__)
#define KEL_PRINTF_FORMAT(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#elif defined(__GNUC__) || defined(__clang__)
#define KEL_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define KEL_PRINTF_FORMAT(fmt, args)
#endif

/* Fonts. A font file: bytes 15-16 hold T, the offset of a table of 128
 * 16-bit offsets G, one per character code 0-127; at G a glyph: width W
 * (at most 72), height H, then H bit rows of W rounded up to whole bytes
 * (at least 1), bit 7 of a row's first byte its leftmost pixel. All fields
 * little-endian. A null font selects the built-in 8 x 8 font (codes 0-255).
 * Glyphs whose table entry, header or rows lie outside the loaded font's
 * data, and glyphs wider than 72, draw nothing and measure 0. */

/* Loads a font file whole (inside a library file: the entry's data).
 * Returns the font, or null when the file cannot be opened or memory is
 * short. Data that cannot be read in full prints "Read Failed.\n" and ends
 * the process with exit code 1 (KEL_ERR_FORMAT for an entry cut short,
 * KEL_ERR_IO for a failed read; when a fatal hook returns: null). */
KEL_API kfont kloadfont(const char *name) KEL_NOEXCEPT;
/* kloadfont of the font file of size bytes at data (a copy of them). */
KEL_API kfont kloadfont_mem(const void *data, size_t size) KEL_NOEXCEPT;
/* Releases a font of kloadfont; null does nothing. */
KEL_API void kfreefont(kfont f) KEL_NOEXCEPT;
/* Draws character ch with its top left at (x, y), cut to the clip window:
 * set bits in text_color, clear bits in text_background, as text_transparent
 * says. With no font and text_grid 1, x and y count 8 x 8 cells. Returns the
 * width (8, or the glyph's W, also when nothing is visible), or 0 when the
 * font has no glyph for ch (built-in: 0-255; loaded: 0-127). */
KEL_API int16_t koutchar(int16_t ch, int16_t x, int16_t y, kfont f) KEL_NOEXCEPT;
/* Draws text (bytes 0-255) from (x, y): sets text_x = x, text_y = y and
 * moves text_x right by each character's width. In cell mode with no font,
 * character i goes to cell column x + i - 1 and text_x stays x. */
KEL_API void kouttextxy(int16_t x, int16_t y, kfont f, const char *text) KEL_NOEXCEPT;
/* Formats like printf into a 256-byte buffer (text past 255 characters is
 * cut off) and draws it with kouttextxy. */
KEL_API void kelprintf(int16_t x, int16_t y, kfont f, const char *format, ...) KEL_NOEXCEPT KEL_PRINTF_FORMAT(4, 5);
/* Sets text_color to the low 8 bits of color. */
KEL_API void ktextcolor(int16_t color) KEL_NOEXCEPT;
/* Sets text_background to the low 8 bits of color. */
KEL_API void ktextbackground(int16_t color) KEL_NOEXCEPT;
/* Sets text_transparent to mode. */
KEL_API void ktexttransparent(int16_t mode) KEL_NOEXCEPT;
/* Sets text_grid: 0 for 0, 1 for any other mode. */
KEL_API void ktextgrid(int16_t mode) KEL_NOEXCEPT;
/* The width of text in pixels (16-bit sum): 8 per character with no font,
 * else the glyphs' W (0 for codes 128-255). */
KEL_API int16_t kgettextwidth(const char *text, kfont f) KEL_NOEXCEPT;
/* The height of text: 8 with no font (also for ""), else the largest H of
 * its glyphs (0 for ""). */
KEL_API int16_t kgettextheight(const char *text, kfont f) KEL_NOEXCEPT;

/* Sets the cursor's first and last filled rows, counted from text_y. */
KEL_API void ksetcursor(int16_t top, int16_t bottom) KEL_NOEXCEPT;
/* Shows the cursor once: saves columns text_x..text_x + 8 of rows
 * text_y..text_y + cursor_bottom, fills the bar text_x..text_x + 7,
 * text_y + cursor_top..text_y + cursor_bottom in current_color, polls the
 * key test, puts the saved pixels back and polls again. Each phase makes
 * cursor_flash_polls polls (at least one) and ends at the first poll that
 * finds a key waiting; the key stays waiting. */
KEL_API void kflashcursor(void) KEL_NOEXCEPT;

/* ------------------------------------------------------------------ */
/* Effects and transitions                                             */
/* ------------------------------------------------------------------ */

/* Draws block b scaled to fill a rectangle: the picture covers columns x1 to
 * x1 + |x2 - x1| and rows y1 to y1 + |y2 - y1| (the second corner gives the
 * size only), destination pixel (j, r) taking source pixel
 * (floor(j * step_x / 65536), floor(r * step_y / 65536)) with 16.16 steps
 * trunc(size * 65536 / picture size). Clipped; nothing is drawn when the
 * picture's last column is at or left of clip_left, or its last row at or
 * above clip_top. transparent: nonzero leaves pixels of colour 0 undrawn.
 * A block of width or height 0 draws nothing. */
KEL_API void kresize(int16_t x1, int16_t y1, int16_t x2, int16_t y2, block b, int16_t transparent) KEL_NOEXCEPT;

/* Draws block b scaled exactly as kresize does, each pixel through a shade
 * table as kputblock_shade's mode 0 to 4 (s the block's pixel, d the
 * surface's): 0 table[s]; 1 table[s] where s is not 0; 2 table[d] where s is
 * not 0; 3 table[d * 256 + s] where s is not 0 (a 256 x 256 translucency
 * table); 4 table[0] where s is not 0. Any other mode draws nothing. */
KEL_API void kresize_shade(int16_t x1, int16_t y1, int16_t x2, int16_t y2, block b, uint8_t *table, int16_t mode) KEL_NOEXCEPT;

/* Stretches or shrinks column `column` of block b into column x of the
 * surface from row y1 to row y2, upside down when y2 < y1 (16.16 steps;
 * a stretched upside-down column shows its top row where the steps would
 * pass it). Clipped per row; nothing is drawn for x outside the clip
 * columns or a column outside the block. transparent: nonzero leaves
 * pixels of colour 0 undrawn. */
KEL_API void kresize_column(int16_t x, int16_t y1, int16_t y2, block b, int16_t column, int16_t transparent) KEL_NOEXCEPT;

/* Draws block b column by column from x1 to x2 (nothing when x2 < x1):
 * destination column x shows source column floor((x - x1) * step / 65536),
 * step = trunc(width * 65536 / (x2 - x1 + 1)), drawn by kresize_column
 * between rows tops[x] and bottoms[x]. The tables are indexed by the
 * destination column: entries x1 to x2 of both must exist. */
KEL_API void kwarp(int16_t x1, int16_t x2, int16_t *tops, int16_t *bottoms, block b, int16_t transparent) KEL_NOEXCEPT;

/* Draws block b at its own width from column x, stretched or shrunk to rows
 * y1 to y2 (either order) by repeating or dropping whole rows; the last row
 * of the span is not written. Opaque, and not clipped to the clip window:
 * only rows and columns outside the surface itself are left out. */
KEL_API void kvertres(int16_t x, int16_t y1, int16_t y2, block b) KEL_NOEXCEPT;

/* Draws block b sheared sideways by degrees (45: one column per row,
 * linear in the angle; positive leans right): row r of the block goes to
 * row y + r, the middle row staying near column x. The block's last row is
 * not drawn. Opaque, clipped per row. */
KEL_API void kskew(int16_t x, int16_t y, block b, int32_t degrees) KEL_NOEXCEPT;

/* Puts block b with its top left pixel at (x, y), clipped like kputblock,
 * each pixel through table by mode (s the block's pixel, d the surface's):
 * 0 table[s] everywhere; 1 table[s] where s is not 0; 2 table[d] where s is
 * not 0; 3 table[d * 256 + s] where s is not 0 (a 256 x 256 translucency
 * table); 4 table[0] where s is not 0. A null block or another mode draws
 * nothing. */
KEL_API void kputblock_shade(int16_t x, int16_t y, block b, uint8_t *table, int32_t mode) KEL_NOEXCEPT;

/* Rewrites every pixel of block b (null: the whole current surface,
 * unclipped) so that a picture made for old_palette shows nearly the same
 * colours with new_palette: each colour becomes the new colour with the
 * smallest sum of intensity differences, the lowest index among equals.
 * Colour 0 is mapped like any other: a remapped sprite loses its
 * transparency where old colour 0 maps to another colour, and gains some
 * where another colour maps to 0. */
KEL_API void kremap(palette_entry *old_palette, block b, palette_entry *new_palette) KEL_NOEXCEPT;

/* Copies the pixels of block b that lie on the line from (x1, y1) to (x2, y2)
 * onto the same places of the surface, clipped per point; b is read with
 * its own width, laid out like the surface. */
KEL_API void kwipe(int16_t x1, int16_t y1, int16_t x2, int16_t y2, block b) KEL_NOEXCEPT;

/* Reveals block b (laid out like the surface, read with the surface's row
 * length, 16-bit offsets) in steps: pattern is N followed by N pairs of x,
 * y offsets; before each step the call waits delay milliseconds through the
 * sleep hook (also for delay 0), then copies pixel (x + ox, y + oy) of every
 * 16 x 16 cell that lies in the clip window. N <= 0 returns at once. */
KEL_API void kdissolve(block b, int16_t *pattern, int16_t delay) KEL_NOEXCEPT;

/* ------------------------------------------------------------------ */
/* Sounds                                                              */
/* ------------------------------------------------------------------ */

/* A sound: frames of PCM samples at their own rate, 1 or 2 channels
 * interleaved (left first), 8-bit unsigned (128 is silence) or 16-bit
 * signed in the machine's byte order. loop_start and loop_end (frames,
 * loop_start < loop_end <= frames) are a loop that the file names (a VOC
 * file's endless repeat), or both 0. The loaders allocate the record and
 * its samples in one heap area, freed by kfreesound; a program may also
 * fill in one of its own for the mixer. */
typedef struct {
    int32_t rate;     /* frames per second: 4000-96000 from a WAV file, 3900-96000 from a VOC file */
    int16_t channels; /* 1 or 2 */
    int16_t bits;     /* 8 or 16 */
    uint32_t frames;
    uint32_t loop_start, loop_end;
    void *samples;    /* frames * channels * bits / 8 bytes */
} kel_sound;

/* Loads a WAV file (RIFF WAVE): PCM (format 1) or WAVE_FORMAT_EXTENSIBLE
 * with the PCM sub-format, 8 or 16 bits, 1 or 2 channels, 4000-96000 Hz.
 * Chunks may come in any order; a chunk of odd size is followed by a pad
 * byte. A data chunk that claims more bytes than the file holds gives the
 * whole frames that are there (a recording cut short); one with no frame
 * gives a sound of 0 frames. Returns a new sound, or null: the file cannot
 * be opened (KEL_ERR_OPEN), it is not a WAV file or lacks its fmt or data
 * chunk (KEL_ERR_FORMAT), its encoding is not read (KEL_ERR_UNSUPPORTED,
 * "NAME: format 2 (ADPCM) is not read"), it is longer than the sound limit
 * (KEL_ERR_TOO_LARGE), memory is short (KEL_ERR_MEMORY) or the samples
 * cannot be read (KEL_ERR_IO). Reads through the library file like every
 * loader. */
KEL_API kel_sound *kloadwav(const char *name) KEL_NOEXCEPT;
/* kloadwav from size bytes at data ("memory" names the input in messages). */
KEL_API kel_sound *kloadwav_mem(const void *data, size_t size) KEL_NOEXCEPT;

/* Loads a Creative Voice File (VOC): its blocks 1 (sound data, codec 0:
 * 8-bit unsigned, the rate from the time constant, rounded to the
 * nearest Hz as in block 8), 2 (continuation), 3
 * (silence), 4 (marker) and 5 (text), both skipped, 6 and 7 (a repeated
 * section: played count + 1 times; an endless one once, and named as the
 * sound's loop), 8 (extended: stereo and rates above 44 100 Hz for the next
 * block 1) and 9 (new sound data: 8-bit unsigned or 16-bit signed PCM).
 * Every sound block must have the first one's rate, channels and sample
 * size. A file that ends without the terminator block gives what it holds;
 * one without any sound or silence block is refused (KEL_ERR_FORMAT).
 * Returns a new sound, or null, as kloadwav: other codecs are named
 * ("NAME: codec 1 (4-bit ADPCM) is not read", KEL_ERR_UNSUPPORTED), and a
 * file that would expand to more than 65 536 bytes of samples for each of
 * its own bytes (repeats and silences) is refused (KEL_ERR_TOO_LARGE). */
KEL_API kel_sound *kloadvoc(const char *name) KEL_NOEXCEPT;
/* kloadvoc from size bytes at data. */
KEL_API kel_sound *kloadvoc_mem(const void *data, size_t size) KEL_NOEXCEPT;

/* Writes sound s as a PCM WAV file (format 1, its own rate, channels and
 * bits) through the save path: the whole file or nothing, an older file
 * kept on failure. Returns 0, or 1: a null or malformed sound (a rate of 0
 * or less, channels not 1 or 2, bits not 8 or 16, null samples for frames
 * above 0: KEL_ERR_ARGUMENT), more samples than a WAV file holds
 * (KEL_ERR_TOO_LARGE), or the file cannot be created or written. */
KEL_API int32_t ksavewav(const char *name, const kel_sound *s) KEL_NOEXCEPT;

/* Frees a sound that a loader returned; null is ignored. */
KEL_API void kfreesound(kel_sound *s) KEL_NOEXCEPT;

/* Sets the longest sound, in frames, that a loader may allocate: a longer
 * one is refused (null, KEL_ERR_TOO_LARGE) before anything is allocated.
 * The default, 4 294 967 295, is the longest a WAV file can hold; setting
 * it again restores that. Never fails. */
KEL_API void kel_set_sound_limit(uint32_t frames) KEL_NOEXCEPT;
/* The limit that kel_set_sound_limit set last, or the default. */
KEL_API uint32_t kel_sound_limit(void) KEL_NOEXCEPT;

/* ------------------------------------------------------------------ */
/* The mixer                                                           */
/* ------------------------------------------------------------------ */

/* A mixer plays sounds on its voices into 16-bit signed stereo frames
 * (left first) at its own rate, in integer arithmetic only, so that the
 * same calls give the same output bytes on every machine. It calls no
 * device: kmix renders the next frames into a buffer (the platform layer's
 * audio output calls it from its device's callback).
 *
 * The rule, per output frame and voice: a voice's position p counts frames
 * of its sound in 32.32 fixed point and moves on by the step
 * floor(rate x 2^32 / mixer rate) after each output frame. A sample s is
 * taken as a 16-bit value (8-bit u as (u - 128) x 256). Nearest takes the
 * frame floor(p); linear takes a = frame floor(p), b = the next frame (the
 * loop's start after the loop's last frame, the last frame itself after
 * the sound's end) and w = the top 15 bits of p's fraction:
 * s = a + floor((b - a) x w / 32768). Volume v (0-255) scales by
 * v' = v + v / 128 (0-256); pan q gives the left gain gl = 256 for
 * q <= 128, else floor((255 - q) x 256 / 127), and the right gain gr = 256
 * for q >= 128, else floor(q x 256 / 128). A mono sample adds
 * floor(s x v' x gl / 65536) to the left sum and floor(s x v' x gr / 65536)
 * to the right; a stereo sound adds its left sample so to the left sum and
 * its right sample to the right. Each sum, scaled by the master volume m' (m + m / 128) as
 * floor(sum x m' / 256), is saturated to -32768 ... 32767.
 *
 * Threads: one thread may call kmix while one other thread makes every
 * other call on the same mixer (kmixer_free excepted): the calls are queued
 * without a lock and take effect in the order made, at the start of the
 * next kmix. A program of one thread sees the same. */
typedef struct kel_mixer kel_mixer;

#define KEL_MIX_VOICES_MAX 256 /* voices of one mixer at most */
#define KEL_MIX_QUEUE 4096     /* calls that may wait for the next kmix */
#define KEL_MIX_STREAMS 8      /* stream voices of one mixer at once */
#define KEL_LOOP_NONE 0        /* play once */
#define KEL_LOOP_WHOLE 1       /* from the end back to frame 0, for ever */
#define KEL_LOOP_RANGE 2       /* play from 0; from loop_end back to loop_start, for ever */
#define KEL_RESAMPLE_LINEAR 0  /* linear interpolation between frames */
#define KEL_RESAMPLE_NEAREST 1 /* the frame under the position, as the sound cards of the time did */

/* How a voice plays its sound. */
typedef struct {
    uint8_t volume;   /* 0-255; 255 plays the samples at their own level */
    uint8_t pan;      /* 0 left, 128 centre (both sides at full level), 255 right */
    uint8_t priority; /* a new sound may take this voice when its priority is the same or higher */
    uint8_t resample; /* KEL_RESAMPLE_LINEAR or KEL_RESAMPLE_NEAREST */
    int32_t rate;     /* playback rate in Hz (the pitch), 1-1 000 000; 0: the sound's own */
    int32_t loop;     /* KEL_LOOP_NONE, KEL_LOOP_WHOLE or KEL_LOOP_RANGE */
    uint32_t loop_start, loop_end; /* for KEL_LOOP_RANGE: loop_start < loop_end <= the sound's frames */
    uint32_t delay;   /* output frames of silence before the voice's first frame */
} kel_voice_params;

/* Fills in the defaults: volume 255, pan 128, priority 128, linear, the
 * sound's own rate, no loop, no delay. */
KEL_API void kvoice_defaults(kel_voice_params *p) KEL_NOEXCEPT;

/* Creates a mixer of the given output rate (11025, 22050, 44100 or 48000)
 * and number of voices (1 to KEL_MIX_VOICES_MAX), all of them free, the
 * master volume 255. Returns null for another rate or count
 * (KEL_ERR_ARGUMENT) or when memory is short (KEL_ERR_MEMORY). */
KEL_API kel_mixer *kmixer_create(int32_t rate, int32_t voices) KEL_NOEXCEPT;
/* Frees a mixer; null is ignored. No other thread may be using it. */
KEL_API void kmixer_free(kel_mixer *m) KEL_NOEXCEPT;
/* The master volume, 0-255 (255: the sums as they are). */
KEL_API void kmixer_set_volume(kel_mixer *m, uint8_t volume) KEL_NOEXCEPT;

/* Starts sound s (which must stay as it is while it plays) with params p
 * (null: the defaults). The sound takes a free voice, the one of lowest
 * number; when none is free, the voice that began playing first among
 * those whose priority is the same as p's or lower (paused and waiting
 * voices included); when there is none, it does not play. Returns the
 * voice's handle (1 or more, never given twice by one mixer), or -1: a
 * null mixer or malformed sound, a rate or loop out of range
 * (KEL_ERR_ARGUMENT), or KEL_MIX_QUEUE calls waiting for the next kmix
 * (KEL_ERR_TOO_LARGE). */
KEL_API int32_t kplaysound(kel_mixer *m, const kel_sound *s, const kel_voice_params *p) KEL_NOEXCEPT;
/* Gives up to frames frames of 16-bit stereo (left, right) at the
 * stream's rate into out and returns how many it gave; fewer than asked (0
 * or less too) ends the stream once they have played. Called by kmix, on
 * the thread that mixes, some thousands of frames ahead of the output; it
 * must not call the mixer's calls. */
typedef int32_t (*kel_stream_function)(void *user, int16_t *out, int32_t frames);

/* Starts a stream voice: the frames that f gives (f(user, ...)), at rate
 * Hz (1-192 000), played as a sound of 16-bit stereo frames would be with
 * params p (null: the defaults; its rate, 0 or 1-1 000 000, changes the
 * pitch; its loop must be KEL_LOOP_NONE: a stream loops as f chooses). It
 * takes a voice as kplaysound does, and one of the mixer's KEL_MIX_STREAMS
 * stream buffers (16 KiB each, made at the first use of each and kept
 * until kmixer_free). The kvoice_ calls work on it as on a sound's voice.
 * Returns the voice's handle, or -1: a null mixer or function, a rate,
 * resampling or loop out of range (KEL_ERR_ARGUMENT), KEL_MIX_STREAMS
 * streams playing already or the queue full (KEL_ERR_TOO_LARGE), or memory
 * short (KEL_ERR_MEMORY). */
KEL_API int32_t kplaystream(kel_mixer *m, kel_stream_function f, void *user, int32_t rate, const kel_voice_params *p) KEL_NOEXCEPT;
/* Stops the voice of handle voice; a handle that has ended is ignored. */
KEL_API void kvoice_stop(kel_mixer *m, int32_t voice) KEL_NOEXCEPT;
/* Pauses the voice (paused nonzero), keeping its place, or lets it go on. */
KEL_API void kvoice_pause(kel_mixer *m, int32_t voice, int32_t paused) KEL_NOEXCEPT;
/* Changes a playing voice's volume (0-255). */
KEL_API void kvoice_set_volume(kel_mixer *m, int32_t voice, uint8_t volume) KEL_NOEXCEPT;
/* Changes a playing voice's pan (0-255). */
KEL_API void kvoice_set_pan(kel_mixer *m, int32_t voice, uint8_t pan) KEL_NOEXCEPT;
/* Changes a playing voice's rate in Hz (1-1 000 000; 0: the sound's own);
 * another value is ignored. */
KEL_API void kvoice_set_rate(kel_mixer *m, int32_t voice, int32_t rate) KEL_NOEXCEPT;
/* 1 while the voice of that handle plays, waits for its delay or is
 * paused (also before the kmix that starts it), 0 once it has ended, was
 * stopped or taken by another sound, or never got a voice. */
KEL_API int32_t kvoice_playing(kel_mixer *m, int32_t voice) KEL_NOEXCEPT;
/* Renders the next frames output frames (left, right: 2 x frames values)
 * into out, after taking the queued calls. Returns the number of voices
 * that sounded in them, or -1 for a null mixer or buffer or frames below 0
 * (KEL_ERR_ARGUMENT). */
KEL_API int32_t kmix(kel_mixer *m, int16_t *out, int32_t frames) KEL_NOEXCEPT;

/* ------------------------------------------------------------------ */
/* Tracker modules                                                     */
/* ------------------------------------------------------------------ */

/* A tracker module (MOD, S3M, XM, IT and the other formats libopenmpt
 * reads), played by libopenmpt as a stream voice of a mixer. Its frames
 * are libopenmpt's own (floating point inside), asked for 1 024 at a time
 * whatever the mixer fetches, without dither: the same on every run, and
 * on every machine as far as libopenmpt's arithmetic is. A build without
 * libopenmpt keeps these calls, and they fail as unsupported
 * (KEL_ERR_UNSUPPORTED). */
typedef struct kel_module kel_module;

/* Loads a module file (through the library file like every loader).
 * Returns a new module, or null: the file cannot be opened (KEL_ERR_OPEN),
 * is no module libopenmpt reads (KEL_ERR_FORMAT), is over 256 MiB
 * (KEL_ERR_TOO_LARGE), memory is short (KEL_ERR_MEMORY), or the build has
 * no modules (KEL_ERR_UNSUPPORTED). */
KEL_API kel_module *kloadmodule(const char *name) KEL_NOEXCEPT;
/* kloadmodule from size bytes at data. */
KEL_API kel_module *kloadmodule_mem(const void *data, size_t size) KEL_NOEXCEPT;
/* Frees a module; null is ignored. It must not be playing (its mixer freed, or its voice ended). */
KEL_API void kfreemodule(kel_module *mod) KEL_NOEXCEPT;

/* Plays module mod on mixer m from its start (or from where kmodule_seek
 * asked), at the mixer's rate, as kplaystream does with params p (null:
 * the defaults, with which the frames are libopenmpt's unchanged); when
 * it reaches its end it plays repeats more times (-1: for ever), then the
 * voice ends. kvoice_stop, kvoice_set_volume and the others work on the
 * handle. Returns the voice's handle, or -1: a null mixer or module,
 * repeats below -1, the module playing already (KEL_ERR_ARGUMENT), the
 * failures of kplaystream, or a build without modules
 * (KEL_ERR_UNSUPPORTED). */
KEL_API int32_t kplaymodule(kel_mixer *m, kel_module *mod, int32_t repeats, const kel_voice_params *p) KEL_NOEXCEPT;
/* Moves a module to ms milliseconds from its start: while it plays, at the
 * next frames the mixer fetches; otherwise at its next kplaymodule. A
 * negative ms or null module is ignored. */
KEL_API void kmodule_seek(kel_module *mod, int32_t ms) KEL_NOEXCEPT;
/* Where the module is, as last fetched by the mixer (some thousands of
 * frames ahead of what is heard): returns milliseconds from its start and
 * sets *order and *row (either may be null); -1 for a null module. */
KEL_API int32_t kmodule_position(const kel_module *mod, int32_t *order, int32_t *row) KEL_NOEXCEPT;
/* The module's length in milliseconds, once through; -1 for null. */
KEL_API int32_t kmodule_length(const kel_module *mod) KEL_NOEXCEPT;

/* ------------------------------------------------------------------ */
/* Platform hooks                                                      */
/* ------------------------------------------------------------------ */

typedef int (*kel_keyhit_function)(void);               /* nonzero: a keystroke is waiting; must not take it */
typedef void (*kel_sleep_function)(uint32_t milliseconds);

/* Replaces the key test that the toolkit's waiting calls poll; it must not
 * take the key. Null returns to the default: the controlling terminal,
 * tested without blocking. */
KEL_API void kel_set_keyhit(kel_keyhit_function f) KEL_NOEXCEPT;

/* Replaces the millisecond sleep of the timed calls. Null returns to the
 * default: a real sleep of at least that long. */
KEL_API void kel_set_sleep(kel_sleep_function f) KEL_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* KELOS2_H */
