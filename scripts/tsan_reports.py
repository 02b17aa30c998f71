#!/usr/bin/env python3
"""Sorts the ThreadSanitizer reports of scripts/tsan-thread-tests.sh.

The JVM is not instrumented: the sanitizer sees the accesses it makes
through the sanitizer's interceptors (malloc, free, memset, memcmp,
pthread_*), but not the order its safepoints, handshakes and own atomics
give them, and reports them as races with each other, different ones from
run to run. Such a report is the JVM's own, and left out, when both of its
accesses were made by the JDK's code (the first frame below the
interceptors is in a library of the JDK) on memory that is not the
bridge's or the store's (no global of theirs, no block they allocated).
When the sanitizer could not restore the stack of one access, the memory
must be the JVM's: a block the JDK's code allocated, or frees in the other
access (the JVM frees only its own).
Every other report is printed, its unnamed frames named with addr2line,
among them every race in which the bridge or the store is one side, and
every race on their memory, a JNI call reading or writing it included.

  tsan_reports.py <jdk home> <library dir> <report file>...

Exits 1 when a report is printed.
"""
import os
import re
import subprocess
import sys

ACCESS = re.compile(r'^  .*\b(read|write) of size \d+ at ', re.IGNORECASE)
LOCATION = re.compile(r'^  Location is ')
SECTION = re.compile(r'^  \S')
FRAME = re.compile(r'^\s+#\d+ ')
MODULE = re.compile(r'\(([^()\s]+?)(?:\+0x[0-9a-f]+)?\)\s*$')
UNNAMED = re.compile(r'<null> <null> \((lib[\w.+-]+\.so)\+(0x[0-9a-f]+)\)')


def jdk_libraries(home):
    return {name for _, _, files in os.walk(home) for name in files if '.so' in name}


def module(line):
    m = MODULE.search(line)
    return os.path.basename(m.group(1)) if m else None


def first_module(frames):
    """The module of the first frame below the sanitizer's interceptors."""
    for line in frames:
        name = module(line)
        if name is None or not name.startswith('libtsan'):
            return name
    return None


def sections(report):
    """(head line, its frames) of each section of a report."""
    out = []
    for line in report:
        if SECTION.match(line):
            out.append((line, []))
        elif FRAME.match(line) and out:
            out[-1][1].append(line)
    return out


def jvms_own(report, jdk):
    accesses = []  # (the first frame's function, the module below the interceptors)
    owner = None   # the module of the global or of the code that allocated the block
    for head, frames in sections(report):
        if ACCESS.match(head):
            accesses.append((frames[0].split()[1], first_module(frames)) if frames else None)
        elif LOCATION.match(head):
            # A global names its library on the line, a heap block the
            # stack that allocated it.
            owner = module(head) if frames == [] else first_module(frames)
    known = [a for a in accesses if a is not None]
    if (owner is not None and owner not in jdk) or not known or \
            any(where not in jdk for _, where in known):
        return False
    return len(known) == len(accesses) or owner in jdk or any(top == 'free' for top, _ in known)


def reports(path):
    current = None
    with open(path, errors='replace') as f:
        for line in f:
            if line.startswith('WARNING: ThreadSanitizer:'):
                current = [line]
            elif current is not None:
                current.append(line)
                if line.startswith('SUMMARY: ThreadSanitizer:'):
                    yield current
                    current = None


def main():
    jdk = jdk_libraries(sys.argv[1])
    libdir = sys.argv[2]
    named = {}

    def name(lib, offset):
        path = os.path.join(libdir, lib)
        if (lib, offset) not in named and os.path.exists(path):
            out = subprocess.run(['addr2line', '-f', '-C', '-e', path, hex(int(offset, 16) - 1)],
                                 capture_output=True, text=True).stdout.split('\n')
            named[(lib, offset)] = f'{out[0]} {out[1]} ({lib})' if len(out) > 1 else None
        return named.get((lib, offset))

    printed = left_out = 0
    for path in sys.argv[3:]:
        for report in reports(path):
            if jvms_own(report, jdk):
                left_out += 1
                continue
            printed += 1
            for line in report:
                m = UNNAMED.search(line)
                found = name(m.group(1), m.group(2)) if m else None
                sys.stdout.write(line[:m.start()] + found + line[m.end():] if found else line)
            sys.stdout.write('\n')
    print(f'ThreadSanitizer: {printed} report(s), {left_out} of the JVM\'s own left out',
          file=sys.stderr)
    return 1 if printed else 0


if __name__ == '__main__':
    sys.exit(main())
