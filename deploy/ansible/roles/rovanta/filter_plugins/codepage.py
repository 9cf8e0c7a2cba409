"""The machine's code page as the role needs it: which character of a host's text the answer
file cannot carry, and the records' listing read back as text. The machine's ANSI code page
is Windows-1252 (docs/fleet.md, "Names past ASCII"); Python's cp1252 is NT's table but for
the five bytes it leaves unassigned, which NT, and the machine, map to the character of
their own number."""
import re

CODE_PAGE = "cp1252"
UNASSIGNED = b"\x81\x8d\x8f\x90\x9d"
LISTING_ESCAPE = re.compile(r"\\x([0-9A-F]{2})")


def rovanta_not_in_code_page(text):
    """The first character of `text` the code page lacks, or '' when it has them all."""
    for character in str(text):
        try:
            character.encode(CODE_PAGE)
        except UnicodeEncodeError:
            return character
    return ""


def rovanta_from_listing(text):
    """A record's value as `ntmachine setup show` lists it (each byte outside printable
    ASCII as \\xNN) decoded from the code page. The tool leaves a backslash itself as it is,
    so a stored text that reads \\xNN in ASCII cannot be told from the byte it names."""
    def byte(match):
        value = bytes.fromhex(match.group(1))
        return chr(value[0]) if value in UNASSIGNED else value.decode(CODE_PAGE)
    return LISTING_ESCAPE.sub(byte, str(text))


def rovanta_comment_text(text):
    """A text for a comment of the answer file: what the code page lacks as ?, since a
    comment is written in the code page too but need not say it exactly."""
    return str(text).encode(CODE_PAGE, "replace").decode(CODE_PAGE)


def rovanta_code_point(character):
    """U+XXXX, as the machine tool names a character."""
    return f"U+{ord(character):04X}"


class FilterModule:
    def filters(self):
        return {
            "rovanta_not_in_code_page": rovanta_not_in_code_page,
            "rovanta_from_listing": rovanta_from_listing,
            "rovanta_code_point": rovanta_code_point,
            "rovanta_comment_text": rovanta_comment_text,
        }
