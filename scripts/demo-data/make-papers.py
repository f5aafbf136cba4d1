#!/usr/bin/env python3
"""Writes the demo papers: one of all four sections with pictures, and a practice paper.

    make-papers.py OUTPUT_FOLDER [PICTURE.jpg ...]
"""
import base64
import os
import sys
from xml.sax.saxutils import quoteattr


def option_list(options, right):
    return "".join(
        f'<Option text={quoteattr(t)}{" isright=" + chr(34) + "1" + chr(34) if i in right else ""}/>'
        for i, t in enumerate(options))


def ask(qid, options, right, text=None, pictures=()):
    attrs = f" qid={quoteattr(qid)}"
    if text is not None:
        attrs += f" text={quoteattr(text)}"
    for n, picture in enumerate(pictures):
        attrs += f' image{n}="{picture}"'
    return f"<Ask{attrs}>{option_list(options, right)}</Ask>"


def problem(text, *asks):
    return f"<Problem text={quoteattr(text)}>{''.join(asks)}</Problem>"


def full_paper(pictures):
    sing = [
        problem("我国现行《会计法》规定，会计年度自（ ）起至12月31日止。",
                ask("demo-s1", ["1月1日", "4月1日", "7月1日", "10月1日"], {0})),
        problem("下列各项中，属于<b>流动资产</b>的是（ ）。",
                ask("demo-s2", ["厂房", "存货", "专利权", "长期股权投资"], {1})),
        problem("请先查看图像，再回答：图中所示的凭证属于（ ）。",
                ask("demo-s3", ["原始凭证", "记账凭证", "汇总凭证"], {0}, pictures=pictures[:2])),
    ]
    mul = [
        problem("下列各项中，属于会计要素的有（ ）。",
                ask("demo-m1", ["资产", "负债", "利润", "现金流量"], {0, 1, 2})),
        problem("下列属于期间费用的有（ ）。",
                ask("demo-m2", ["管理费用", "销售费用", "财务费用", "制造费用"], {0, 1, 2})),
    ]
    share = [
        problem("甲公司2026年1月购入一台设备，价款100万元，预计使用年限10年，净残值为0。",
                ask("demo-g1", ["10万元", "20万元", "5万元"], {0}, text="按年限平均法，每年折旧额为（ ）。"),
                ask("demo-g2", ["固定资产", "无形资产", "存货"], {0}, text="该设备应记入（ ）科目。"),
                ask("demo-g3", ["是", "否"], {0}, text="该设备是否需要计提折旧？", pictures=pictures[2:3])),
    ]
    select = [
        problem(f"选做题{n}：关于会计核算的基本前提，以下说法正确的有（ ）。",
                ask(f"demo-x{n}", ["会计主体", "持续经营", "会计分期", "货币计量"], {0, 1, 2, 3},
                    text=f"第{n}题：请选择全部正确的说法。"))
        for n in range(1, 4)
    ]
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<Root major="会计实务（演示试卷）" time="60">\n'
            f"<SingAsk>{''.join(sing)}</SingAsk>\n<MulAsk>{''.join(mul)}</MulAsk>\n"
            f"<ShareSingAsk>{''.join(share)}</ShareSingAsk>\n"
            f"<SelectMulAsk>{''.join(select)}</SelectMulAsk>\n</Root>\n")


def practice_paper():
    sing = [problem(f"练习题{n}：{n} + {n} = ?",
                    ask(f"practice-{n}", [str(n), str(2 * n), str(3 * n)], {1})) for n in range(1, 6)]
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<Root major="练习卷（答错即提示）" time="15" continue="1">\n'
            f"<SingAsk>{''.join(sing)}</SingAsk>\n</Root>\n")


def main():
    out = sys.argv[1]
    pictures = []
    for path in sys.argv[2:]:
        with open(path, "rb") as f:
            pictures.append(base64.b64encode(f.read()).decode("ascii"))
    if pictures:
        while len(pictures) < 3:
            pictures.append(pictures[-1])
    os.makedirs(os.path.join(out, "practice"), exist_ok=True)
    with open(os.path.join(out, "demo.xml"), "w", encoding="utf-8") as f:
        f.write(full_paper(pictures))
    with open(os.path.join(out, "practice", "practice.xml"), "w", encoding="utf-8") as f:
        f.write(practice_paper())


if __name__ == "__main__":
    main()
