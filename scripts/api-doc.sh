#!/usr/bin/env bash
# Makes the API reference docs/api.md from the public headers
# (toolkit/kelos2.h, then platform/kel_platform.h): every call and exported
# variable with its prototype and its comment, grouped by the headers'
# sections in their order, the types and constants of each section, and an
# index with one line per call at the top, after the notes of
# docs/api-notes.md. The platform layer's part opens with the least program
# on it, examples/minimal/minimal.c: its first comment as the text, the rest
# of the file as the code.
#
#   scripts/api-doc.sh           write docs/api.md
#   scripts/api-doc.sh --check   exit 1, showing the difference, when
#                                docs/api.md is not what the headers give
#   scripts/api-doc.sh --stdout  write the reference to standard output
#
# What the headers must look like: a section starts with a banner (a line of
# dashes in a comment, the title in a comment, another line of dashes); each
# call or variable is one line beginning with KEL_API or KEL_VAR (in
# kel_platform.h: a line at the left margin that ends in ");"), a call's
# with KEL_NOEXCEPT after its ")" (C++'s noexcept; the reference shows the C
# prototype, without it), documented by
# the comment block directly above it or by a comment at the end of its line
# (where it has both, the block speaks of the group that the entry begins and
# shows before it). Everything else in a section (typedefs, #defines and
# their comments) is shown as that section's declarations.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out="$root/docs/api.md"

generate() {
    awk -v platform_title="Platform layer (kel_platform.h)" -v least_program="$root/examples/minimal/minimal.c" '
    function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t]+$/, "", s); return s }
    # The text of one comment line: without /*, */ and the leading " * ".
    function comment_text(s) {
        if (s ~ /^[ \t]*\/\//) { sub(/^[ \t]*\/\/+/, "", s); return trim(s) }
        sub(/^[ \t]*\/\*+/, "", s); sub(/\*+\/[ \t]*$/, "", s); sub(/^[ \t]*\*[ \t]?/, "", s)
        return trim(s)
    }
    function first_sentence(s,    i, c) {
        for (i = 1; i <= length(s); i++) {
            c = substr(s, i, 1)
            if (c == "." && (i == length(s) || substr(s, i + 1, 1) == " ")) return substr(s, 1, i)
        }
        return s
    }
    function emit(s) { body[++nbody] = s }
    function flush_decls(    i) {
        while (ndecl > 0 && decl[ndecl] == "") ndecl--
        if (ndecl == 0) return
        heading()
        emit("```c"); for (i = 1; i <= ndecl; i++) emit(decl[i]); emit("```"); emit("")
        ndecl = 0
    }
    function add_decl(s) {
        if (s == "" && (ndecl == 0 || decl[ndecl] == "")) return
        decl[++ndecl] = s
    }
    # A section shows only when it has something: its heading waits.
    function start_section(title) {
        flush_decls()
        section = title; nsections++
        section_title[nsections] = title
        heading_pending = 1
    }
    function heading() {
        if (!heading_pending) return
        emit("## " section); emit(""); heading_pending = 0
    }
    # One call or variable: its prototype line and its documentation.
    function add_entry(line, doc,    name, proto, trail, p) {
        proto = line; trail = ""
        p = index(proto, "/*")
        if (p == 0) p = index(proto, "//")
        if (p > 0) { trail = comment_text(substr(proto, p)); proto = trim(substr(proto, 1, p - 1)) }
        sub(/^KEL_API[ \t]+/, "", proto); sub(/^KEL_VAR[ \t]+/, "extern ", proto)
        # The C prototype: KEL_NOEXCEPT is noexcept in C++ only.
        sub(/\)[ \t]+KEL_NOEXCEPT/, ")", proto)
        name = proto
        sub(/\(.*/, "", name); sub(/\[.*/, "", name); sub(/;.*/, "", name); gsub(/\*/, " ", name)
        name = trim(name); sub(/.*[ \t]/, "", name)
        if (section == "") start_section(platform_title)
        flush_decls()
        heading()
        # A comment block above an entry that has its own comment at the end
        # of its line speaks of the group that the entry begins.
        if (doc != "" && trail != "") { emit(doc); emit(""); doc = trail }
        else if (doc == "") doc = trail
        nentries++; entry_name[nentries] = name; entry_section[nentries] = nsections
        entry_summary[nentries] = first_sentence(oneline(doc))
        emit("### " name); emit(""); emit("```c"); emit(proto); emit("```"); emit("")
        if (doc != "") { emit(doc); emit("") }
    }
    function oneline(s) { gsub(/\n/, " ", s); return s }
    # The least program on the platform layer: its leading comment as text
    # (lines indented by four spaces stay code), then the rest as C.
    function emit_least_program(    line, state, code, ncode, i) {
        flush_decls()
        emit("## Platform layer: the least program"); emit("")
        state = 0; ncode = 0
        while ((getline line < least_program) > 0) {
            if (state == 0) { if (line ~ /^\/\*/) state = 1; continue }
            if (state == 1) {
                if (line ~ /^[ \t]*\*\//) { emit(""); state = 2; continue }
                sub(/^[ \t]*\*[ ]?/, "", line); emit(line); continue
            }
            if (ncode == 0 && line == "") continue
            code[++ncode] = line
        }
        close(least_program)
        if (state != 2 || ncode == 0) { print "api-doc.sh: no leading comment and code in " least_program > "/dev/stderr"; exit 1 }
        emit("```c"); for (i = 1; i <= ncode; i++) emit(code[i]); emit("```"); emit("")
    }

    FNR == 1 {
        file++; started = 0; in_comment = 0; comment = ""; comment_end = -1
        if (file == 2) { section = ""; emit_least_program() }
        banner = 0
    }
    # Everything before extern "C" is the include guard and the macros.
    !started { if ($0 ~ /^extern "C" \{/) started = 1; next }
    /^#ifdef __cplusplus/ || /^}$/ { next }
    in_comment {
        comment_lines[++ncomment] = $0
        if ($0 ~ /\*\//) { in_comment = 0; comment_end = FNR }
        next
    }
    /^\/\* -+ \*\/$/ { banner = !banner; pending_title = banner; ncomment = 0; next }
    banner && /^\/\*.*\*\/$/ { start_section(comment_text($0)); next }
    # Consecutive // lines are one comment block too.
    /^\/\// {
        if (ncomment > 0 && comment_end != FNR - 1) { for (i = 1; i <= ncomment; i++) add_decl(comment_lines[i]); ncomment = 0 }
        comment_lines[++ncomment] = $0; comment_end = FNR
        next
    }
    /^\/\*/ {
        if (ncomment > 0) for (i = 1; i <= ncomment; i++) add_decl(comment_lines[i])
        ncomment = 0
        comment_lines[++ncomment] = $0
        if ($0 !~ /\*\//) in_comment = 1; else comment_end = FNR
        next
    }
    {
        is_entry = (file == 1 && $0 ~ /^KEL_(API|VAR) /) ||
                   (file == 2 && $0 ~ /^[A-Za-z_][A-Za-z0-9_ \*]*\(.*\)([ \t]+KEL_NOEXCEPT)?;/ && $0 !~ /^typedef/)
        if (is_entry) {
            doc = ""
            if (ncomment > 0 && comment_end == FNR - 1)
                for (i = 1; i <= ncomment; i++) doc = doc (doc == "" ? "" : "\n") comment_text(comment_lines[i])
            else if (ncomment > 0) for (i = 1; i <= ncomment; i++) add_decl(comment_lines[i])
            ncomment = 0
            sub(/^\n+/, "", doc)
            add_entry($0, doc)
            next
        }
        if (ncomment > 0) { for (i = 1; i <= ncomment; i++) add_decl(comment_lines[i]); ncomment = 0 }
        if ($0 ~ /^#(if|ifdef|ifndef|else|elif|endif|pragma|undef|include)/) next
        # Attribute and helper macros (function-like, or the packing one).
        if ($0 ~ /^#define KEL_PACKED/ || $0 ~ /^#define [A-Za-z_0-9]+\(/ || $0 ~ /^KEL_STATIC_ASSERT/) next
        if (section == "") { if ($0 ~ /[^ \t]/) start_section(platform_title); else next }
        add_decl($0)
    }
    END {
        flush_decls()
        print "# kelos2 API reference"
        print ""
        print "Made by `scripts/api-doc.sh` from the comments of `toolkit/kelos2.h` and"
        print "`platform/kel_platform.h`; edit those, not this file. Every call is a plain C"
        print "function that throws no C++ exception (in C++ it is declared `noexcept`); the"
        print "headers compile as C99 and as C++. Link the toolkit with"
        print "`pkg-config --cflags --libs kelos2` (or the CMake target `kelos2::kelos2`) and"
        print "the platform layer with `kelos2-platform` (`kelos2::platform`)."
        print ""
        print "## Index"
        print ""
        for (s = 1; s <= nsections; s++) {
            any = 0
            for (e = 1; e <= nentries; e++) if (entry_section[e] == s) any = 1
            if (!any) continue
            print "**" section_title[s] "**"
            print ""
            for (e = 1; e <= nentries; e++)
                if (entry_section[e] == s) print "- [`" entry_name[e] "`](#" tolower(entry_name[e]) "): " entry_summary[e]
            print ""
        }
        for (i = 1; i <= nbody; i++) print body[i]
    }' "$root/toolkit/kelos2.h" "$root/platform/kel_platform.h" | cat -s |
        # docs/api-notes.md, the prose that no single call's comment holds,
        # goes before the index.
        awk -v notes="$root/docs/api-notes.md" '
            /^## Index$/ && !done { while ((getline line < notes) > 0) print line; print ""; done = 1 }
            { print }'
}

case "${1:-}" in
    "") generate > "$out.tmp" && mv "$out.tmp" "$out"; echo "wrote ${out#"$root"/}" ;;
    --stdout) generate ;;
    --check)
        if ! diff -u "$out" <(generate) > /dev/null 2>&1; then
            echo "docs/api.md is not what the headers give; run scripts/api-doc.sh. Difference:"
            diff -u "$out" <(generate) || true
            exit 1
        fi
        echo "docs/api.md is current" ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "${BASH_SOURCE[0]}" ;;
    *) echo "usage: scripts/api-doc.sh [--check | --stdout | --help]" >&2; exit 2 ;;
esac
