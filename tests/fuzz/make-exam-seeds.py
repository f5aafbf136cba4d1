#!/usr/bin/env python3
"""Writes the hand-made seeds of fuzz_exam_view: whole exams through every section to the
result page, as the target's paper grammar and action reader take bytes (keep in step with
fuzz_exam_view.cpp). Usage: make-exam-seeds.py OUTPUT_FOLDER"""
import struct, sys
def paper(sections, time=3, cont=0, pictures=False):
    b = [time, cont, len(sections)]
    for name, problems in sections:
        b += [name, len(problems)]
        for asks, check in problems:
            b += [1, 1, 1, 0 if check else 1, asks]
            for a in range(asks):
                b += [1, 1, 1, 1, 5, 1, 1]
                if pictures and a == 0:
                    b += [0, 1, 1, 0]          # one picture, no gap, the JPEG
                else:
                    b += [2]                   # no pictures
                b += [3, 1]                    # three options, not many
                for o in range(3):
                    b += [1, 1, 1, 1 if o == 0 else 0, 1]
    return bytes(b)
CONFIRM = [0,1,0,20]; RIGHT = [0,1,0,5]; OK = [0,0]
def check(kind, i): return [0,1,6,kind,i,1]
def walk(sel_wrong=False, view=False):
    V = [0,1,0,22] + OK if view else []
    R = [1,1,0,5] if sel_wrong else RIGHT
    a = CONFIRM*3 + [0,1,7,2] + CONFIRM + OK
    for p in range(2): a += check(0, 1 if sel_wrong else 0) + V + R
    a += OK
    for p in range(2): a += check(1,0) + check(1,1) + V + R
    a += OK
    for p in range(4): a += check(0,0) + (V if p % 2 == 0 else []) + RIGHT
    a += OK
    a += CONFIRM
    for p in range(2): a += check(1,0) + V + RIGHT
    a += OK + [0,1,3,0] + [0,1,3,1] + [1,1,1] + OK + [0,1,3,0] + [1,1,1] + [0,1]
    return bytes(a)
secs = [(0, [(1,False),(1,False)]), (1, [(1,False),(1,False)]), (2, [(2,False),(2,False)]), (3, [(1,True),(1,True)])]
out = sys.argv[1]
for name, p, a in [("full-walk", paper(secs), walk()),
                   ("practice-wrong", paper(secs, cont=1), walk(True)),
                   ("pictures", paper(secs, pictures=True), walk(view=True))]:
    open(f"{out}/{name}", "wb").write(struct.pack(">H", len(p)) + p + a)
