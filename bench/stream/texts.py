"""What the bots say: chat lines in several scripts, with emoji in many of them.

Everything is drawn from the random.Random handed in, so a seed gives the
same lines on every run.
"""

# Words people chat in, a list per script. Scripts written without blanks
# between words (Thai, Chinese, Japanese) keep their phrases whole.
WORDS = {
    "latin": (
        "hey hi hello yes no maybe the a of to and in is it that for on with was this are be at have "
        "not you what so just like about really think know going time good new now would could "
        "build release server client window patch test tonight tomorrow coffee lunch weekend "
        "café naïve Spaß über jalapeño façade crème brûlée Ångström déjà vu señor smörgåsbord "
        "lol ok thanks cool nice great sure anyway honestly probably definitely"
    ).split(),
    "thai": (
        "สวัสดีครับ วันนี้อากาศดีมาก ไปกินข้าวกันไหม ขอบคุณค่ะ เราจะพบกันพรุ่งนี้ ที่ร้านกาแฟ "
        "ทำงานเสร็จแล้ว เดี๋ยวกลับมา ไม่เป็นไร ใช่แล้ว น่ารักมาก ฝนตกหนัก รถติดมาก"
    ).split(),
    "devanagari": (
        "नमस्ते आज मौसम बहुत अच्छा है क्या आप चाय पीना चाहेंगे धन्यवाद कल मिलते हैं "
        "मेरा दोस्त दिल्ली में रहता है काम ख़त्म हो गया ठीक है बिल्कुल सही"
    ).split(),
    "arabic": (
        "مرحبا كيف حالك اليوم الطقس جميل جدا شكرا لك نلتقي غدا في المقهى مع الأصدقاء "
        "انتهيت من العمل سأعود بعد قليل لا بأس نعم صحيح"
    ).split(),
    "chinese": (
        "你好 今天天气很好 我们一起去吃饭吧 谢谢 明天见 喝咖啡 朋友们 工作完成了 马上回来 没关系 对的"
    ).split(),
    "japanese": (
        "こんにちは 今日はいい天気ですね ありがとう また明日 コーヒーを飲みに行こう 仕事が終わった "
        "すぐ戻ります 大丈夫 そうですね 東京 ラーメン"
    ).split(),
    "cyrillic": (
        "привет как дела сегодня хорошая погода спасибо увидимся завтра в кафе с друзьями "
        "работа закончена скоро вернусь ничего страшного да конечно Москва"
    ).split(),
    "korean": "안녕하세요 오늘 날씨가 좋네요 감사합니다 내일 봐요 커피 마시러 가요 괜찮아요".split(),
}

# How often each script starts a line.
SCRIPT_WEIGHTS = {
    "latin": 40,
    "thai": 10,
    "devanagari": 10,
    "arabic": 9,
    "chinese": 8,
    "japanese": 8,
    "cyrillic": 10,
    "korean": 5,
}

# The emoji people send over and over, and the rest of what they send: single
# emoji, skin tones, sequences joined by U+200D (families, the rainbow flag,
# the eye in a bubble, the heart on fire), flags and keycaps.
FAVOURITES = ["😂", "👍", "❤️", "🔥", "😭", "🙏"]
EMOJI = {
    "favourite": FAVOURITES,
    "single": ["😀", "🤣", "😍", "🎉", "✨", "🥲", "🤔", "👀", "💯", "🙂", "😅", "🚀", "☕", "🍕", "🐱", "🌧️", "⚽", "🎸"],
    "skin": ["👍🏽", "👋🏻", "🙏🏾", "👌🏿", "🤝🏼", "💪🏽", "🤷🏻‍♀️", "🧑🏾‍💻"],
    "zwj": ["👨‍👩‍👧", "👨‍👩‍👧‍👦", "👩‍❤️‍👨", "🧑‍💻", "🏳️‍🌈", "👁️‍🗨️", "❤️‍🔥", "🏳️‍⚧️", "🧑‍🤝‍🧑", "🐕‍🦺"],
    "flag": ["🇯🇵", "🇺🇸", "🇩🇪", "🇧🇷", "🇮🇳", "🇹🇭", "🇫🇷", "🇺🇦", "🇪🇬", "🇰🇷"],
    "keycap": ["1️⃣", "2️⃣", "#️⃣", "*️⃣", "🔟"],
}
EMOJI_KIND_WEIGHTS = {"favourite": 45, "single": 22, "skin": 11, "zwj": 10, "flag": 8, "keycap": 4}

# About this share of lines carry emoji.
EMOJI_SHARE = 0.42
# A line's text is kept below this many UTF-8 bytes, well inside a 512-byte
# IRC line with the longest prefix and channel name.
MAX_TEXT_BYTES = 380


def weighted(rng, table):
    keys = list(table)
    return rng.choices(keys, weights=[table[k] for k in keys])[0]


def emoji(rng):
    return rng.choice(EMOJI[weighted(rng, EMOJI_KIND_WEIGHTS)])


def _word_count(rng):
    # Mostly short lines, some middling, a few long ones.
    r = rng.random()
    if r < 0.55:
        return rng.randint(1, 8)
    if r < 0.9:
        return rng.randint(9, 22)
    return rng.randint(23, 70)


def _words(rng, script, n):
    words = [rng.choice(WORDS[script]) for _ in range(n)]
    joiner = "" if script in ("chinese",) and rng.random() < 0.5 else " "
    return joiner.join(words)


def _cut(text, limit=MAX_TEXT_BYTES):
    data = text.encode("utf-8")
    if len(data) <= limit:
        return text
    # At the last blank that fits, so no word or emoji sequence is cut in two.
    head = data[:limit].decode("utf-8", "ignore")
    return head[: head.rfind(" ")] if " " in head else head


def chat_line(rng):
    """One line of chat: mostly one script, now and then a second, emoji in many."""
    script = weighted(rng, SCRIPT_WEIGHTS)
    text = _words(rng, script, _word_count(rng))
    if rng.random() < 0.12:
        text += " " + _words(rng, weighted(rng, SCRIPT_WEIGHTS), rng.randint(1, 5))
    if script == "latin" and rng.random() < 0.5:
        text = text[:1].upper() + text[1:]
    if rng.random() < EMOJI_SHARE:
        marks = [emoji(rng) for _ in range(rng.choice((1, 1, 1, 2, 2, 3, 5)))]
        where = rng.random()
        if where < 0.6:
            text += " " + "".join(marks) if rng.random() < 0.6 else " " + " ".join(marks)
        elif where < 0.8:
            text = "".join(marks) + " " + text
        elif where < 0.95:
            words = text.split(" ")
            at = rng.randint(0, len(words))
            text = " ".join(words[:at] + marks + words[at:])
        else:
            text = "".join(marks)  # a line of emoji alone
    return _cut(text)


def action_line(rng):
    verbs = ["waves", "laughs", "grabs a coffee", "is back", "shrugs", "nods", "โบกมือ", "हँसता है", "пьёт чай", "笑"]
    text = rng.choice(verbs)
    if rng.random() < 0.5:
        text += " " + emoji(rng)
    return text


def topic_line(rng):
    return _cut(chat_line(rng), 300)
