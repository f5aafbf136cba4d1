"""The teacher's moderation page in a real chromium: sign in with the token, find a question,
hide a comment whose text is markup (it must show as text, and run nothing), see it gone from
a "down" request made here, show it again, read the audit; a wrong token shows a clear message;
the list of newest comments follows by itself.
    moderation_browser.py BUILD
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request
from xml.etree import ElementTree

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException, NoSuchElementException, \
    StaleElementReferenceException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
XSS = "<img src=x onerror=alert(1)>"
QID = "exam-7-3"
WAIT = 30  # seconds: every wait below is for a condition, bounded by this

build = os.path.abspath(sys.argv[1])
shots = os.path.join(build, "screenshots", "moderation")
os.makedirs(shots, exist_ok=True)
work = tempfile.mkdtemp(prefix="tarnwell-moderation-")
checks = 0


def check(condition, what):
    global checks
    if not condition:
        raise AssertionError(what)
    checks += 1


def wait_for(what, condition, limit=WAIT):
    deadline = time.monotonic() + limit
    while True:
        try:
            value = condition()
        except (StaleElementReferenceException, NoSuchElementException):
            value = None  # the page redrew the list under the look: look again
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def post_xml(url, body):
    request = urllib.request.Request(url, data=body.encode("utf-8"),
                                     headers={"Content-Type": "text/xml; charset=utf-8"})
    with urllib.request.urlopen(request, timeout=20) as reply:
        return ElementTree.fromstring(reply.read())


def attr(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


def up(url, qid, user, note):
    root = post_xml(url, '<?xml version="1.0" encoding="UTF-8"?><Result qid="%s" method="up" '
                         'un="%s" note="%s"/>' % (attr(qid), attr(user), attr(note)))
    check(root.get("result") == "1", "up stored " + note)


def down(url, qid):
    root = post_xml(url, '<?xml version="1.0" encoding="UTF-8"?><Result qid="%s" method="down" '
                         'un="reader"/>' % attr(qid))
    check(root.get("result") == "1", "down answered")
    return [c.get("text") for c in root]


token = "moderation-" + os.urandom(16).hex()
token_file = os.path.join(work, "admin-token")
with open(token_file, "w") as f:
    f.write(token + "\n")
os.chmod(token_file, 0o600)
server_log = os.path.join(work, "server.log")
server = subprocess.Popen(
    [os.path.join(build, "server", "tarnwell-commentary-server"), "--listen", "127.0.0.1:0",
     "--database", os.path.join(work, "comments.sqlite3"), "--admin-token-file", token_file],
    stdout=open(server_log, "w"), stderr=subprocess.STDOUT)
driver = None
try:
    def banner():
        with open(server_log) as f:
            m = re.search(r"listening on http://127\.0\.0\.1:(\d+)/", f.read())
        if server.poll() is not None:
            raise AssertionError("server ended at start-up")
        return m and int(m.group(1))
    port = wait_for("the server's banner", banner)
    base = "http://127.0.0.1:%d" % port
    commentary = base + "/commentary"
    up(commentary, QID, "王同学", "第一条：注意单位换算。")
    up(commentary, QID, "李同学", XSS)
    up(commentary, QID, "赵同学", "第三条：答案选C。")
    up(commentary, "exam-1-1", "钱同学", "另一道题的评论")
    check(down(commentary, QID) == ["第三条：答案选C。", XSS, "第一条：注意单位换算。"],
          "the three comments listed newest first")

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # chromium's sandbox refuses root
    for arg in ("--disable-dev-shm-usage", "--window-size=1280,1000", "--no-first-run",
                "--disable-gpu", "--user-data-dir=" + os.path.join(work, "profile")):
        options.add_argument(arg)
    service = Service(executable_path=CHROMEDRIVER, log_path=os.path.join(work, "chromedriver.log"))
    driver = webdriver.Chrome(service=service, options=options)
    driver.set_page_load_timeout(WAIT)

    def shot(name):
        driver.save_screenshot(os.path.join(shots, name + ".png"))

    def by_id(i):
        return driver.find_element(By.ID, i)

    def visible(i):
        return lambda: by_id(i).is_displayed()

    def no_alert():
        try:
            driver.switch_to.alert
            return False
        except NoAlertPresentException:
            return True

    driver.get(base + "/admin")
    wait_for("the sign-in form", visible("token"))
    shot("01-sign-in")

    # A wrong token: a clear message, and the page stays at the sign-in.
    by_id("token").send_keys("not-the-token-at-all")
    by_id("signin-button").click()
    wait_for("the wrong-token message", lambda: "口令不正确" in by_id("signin-message").text)
    check(by_id("signin-view").is_displayed() and not by_id("nav").is_displayed(),
          "still at the sign-in after a wrong token")
    shot("02-wrong-token")

    by_id("token").send_keys(token)
    by_id("signin-button").click()
    wait_for("the questions list",
             lambda: len(driver.find_elements(By.CSS_SELECTOR, "#questions-table tbody tr")) == 2)
    shot("03-questions")

    by_id("search").send_keys("7-3")
    by_id("search-button").click()
    wait_for("the search result", lambda: [r.get_attribute("data-qid") for r in
             driver.find_elements(By.CSS_SELECTOR, "#questions-table tbody tr")] == [QID])
    row = driver.find_element(By.CSS_SELECTOR, "#questions-table tbody tr")
    check(row.find_elements(By.TAG_NAME, "td")[1].text == "3", "the question's count")
    row.find_element(By.CSS_SELECTOR, "button.qid").click()

    def items():
        return driver.find_elements(By.CSS_SELECTOR, "#comments-list li[data-id]")
    wait_for("the question's comments", lambda: len(items()) == 3)
    check(by_id("comments-qid").text == QID, "the comments' heading names the question")
    shot("04-comments")

    # The markup is shown as text: no element was made from it, and nothing ran.
    check([i.find_element(By.CSS_SELECTOR, ".text").text for i in items()] ==
          ["第三条：答案选C。", XSS, "第一条：注意单位换算。"], "comment texts shown as text")
    check(not driver.find_elements(By.CSS_SELECTOR, "#comments-list img"), "no img element")
    check(no_alert(), "no alert")
    target = items()[1]
    comment_id = target.get_attribute("data-id")
    target.find_element(By.CSS_SELECTOR, "button.toggle").click()
    wait_for("the comment marked hidden", lambda: driver.find_element(
        By.CSS_SELECTOR, '#comments-list li[data-id="%s"]' % comment_id).get_attribute("data-hidden") == "true")
    check("恢复显示" in driver.find_element(
        By.CSS_SELECTOR, '#comments-list li[data-id="%s"] button.toggle' % comment_id).text,
        "the hidden comment offers to show it again")
    shot("05-hidden")
    check(down(commentary, QID) == ["第三条：答案选C。", "第一条：注意单位换算。"],
          "down leaves the hidden comment out")

    driver.find_element(By.CSS_SELECTOR, '#comments-list li[data-id="%s"] button.toggle' % comment_id).click()
    wait_for("the comment shown again", lambda: driver.find_element(
        By.CSS_SELECTOR, '#comments-list li[data-id="%s"]' % comment_id).get_attribute("data-hidden") == "false")
    check(down(commentary, QID) == ["第三条：答案选C。", XSS, "第一条：注意单位换算。"],
          "down lists it again in its place")

    by_id("tab-audit").click()

    def audit_rows():
        return [(r.get_attribute("data-action"), r.get_attribute("data-id"),
                 [td.text for td in r.find_elements(By.TAG_NAME, "td")])
                for r in driver.find_elements(By.CSS_SELECTOR, "#audit-table tbody tr")]
    rows = wait_for("the audit rows", lambda: len(audit_rows()) == 2 and audit_rows())
    check([(a, i) for a, i, _ in rows] == [("show", comment_id), ("hide", comment_id)],
          "the audit lists the show, then the hide")
    check(rows[0][2][1] == "恢复显示" and rows[1][2][1] == "隐藏", "the audit's actions in words")
    check(rows[0][2][3] == QID and rows[0][2][4] == "127.0.0.1", "the audit's question and address")
    shot("06-audit")

    # The newest comments across the room follow by themselves.
    by_id("tab-recent").click()
    wait_for("the newest comments",
             lambda: len(driver.find_elements(By.CSS_SELECTOR, "#recent-list li[data-id]")) == 4)
    up(commentary, "exam-2-5", "孙同学", "刚刚发表的评论")
    wait_for("the new comment listed without a reload", lambda: "刚刚发表的评论" in by_id("recent-list").text)
    shot("07-recent")

    # The token stays in this tab's session: not in the address, not in lasting storage.
    check(token not in driver.current_url, "token not in the address")
    check(driver.execute_script("return window.localStorage.length") == 0, "nothing in localStorage")
    check(not driver.get_cookies(), "no cookies")
    check(driver.execute_script("return sessionStorage.getItem('tarnwell-admin-token')") == token,
          "token kept for the tab's session")
    check(no_alert(), "no alert at the end")
    with open(server_log) as f:
        check(token not in f.read(), "token not in the server's log")
    print("moderation browser test: %d passed, 0 failed" % checks)
except Exception as e:  # report, keep a picture of the failure, and fail the test
    print("FAIL: %s" % e)
    if driver is not None:
        try:
            driver.save_screenshot(os.path.join(shots, "failure.png"))
            print("--- screen at the failure: " + os.path.join(shots, "failure.png"))
        except Exception:
            pass
    with open(server_log) as f:
        print("--- server log\n" + f.read()[-3000:])
    sys.exit(1)
finally:
    if driver is not None:
        driver.quit()
    server.terminate()
    try:
        server.wait(timeout=20)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()
    shutil.rmtree(work, ignore_errors=True)
