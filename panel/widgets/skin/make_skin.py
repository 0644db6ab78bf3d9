#!/usr/bin/env python3
"""Generator for the QuorvexNew panel skin.

Writes, next to this script:
  bmp<ID>.bmp          one Windows bitmap per skin id (24 bpp, a few 8 bpp)
  icon107.ico          main program icon (16/32/48 px at 4, 8 and 32 bpp)
  icon108.ico          alternate icon (light variant of the same emblem)
  QuorvexNew.manifest  application manifest (asInvoker)
  skin.rc              resource script binding all of the above to their ids
  skin_ids.h           C++ names for the resource ids

Usage:  python3 panel/widgets/skin/make_skin.py

Python 3 standard library only. The output is fully deterministic: running the
script again produces byte-identical files (files whose content did not change
are not rewritten, so their timestamps stay put as well).

Layout of this file:
  1. colours and a small RGBA canvas with drawing helpers
  2. reusable skin elements (faces, fields, cells, arrows, marks)
  3. THE bitmap table: (id, name, width, height, bpp, draw, use)
  4. the icon emblem
  5. file writers (BMP, ICO, manifest, .rc, header) and main()
"""

import os
import struct

OUT_DIR = os.path.dirname(os.path.abspath(__file__))


# ---------------------------------------------------------------------------
# 1. Colours and canvas
# ---------------------------------------------------------------------------

def rgb(hex_string):
    """'#RRGGBB' -> (r, g, b)."""
    h = hex_string.lstrip('#')
    return (int(h[0:2], 16), int(h[2:4], 16), int(h[4:6], 16))


def mix(a, b, t):
    """Linear blend of two RGB colours, t = 0 gives a, t = 1 gives b."""
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


WHITE = (255, 255, 255)
BLACK = (0, 0, 0)


def lighten(c, t):
    return mix(c, WHITE, t)


def darken(c, t):
    return mix(c, BLACK, t)


class Canvas:
    """A small straight-alpha RGBA image; row 0 is the top row.

    Rectangles are (x, y, width, height). Every drawing call clips to the
    canvas, so callers never need to care about edges.
    """

    def __init__(self, width, height, colour=None):
        self.w = width
        self.h = height
        px = (0, 0, 0, 0) if colour is None else tuple(colour[:3]) + (255,)
        self.px = [[px] * width for _ in range(height)]

    # -- pixels -------------------------------------------------------------
    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = tuple(c[:3]) + (255,)

    def blend(self, x, y, c, alpha):
        """Composite colour c with coverage alpha (0..1) over pixel (x, y)."""
        if alpha <= 0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        if alpha >= 1:
            self.put(x, y, c)
            return
        dr, dg, db, da = self.px[y][x]
        da /= 255.0
        out_a = alpha + da * (1 - alpha)
        out = [int(round((s * alpha + d * da * (1 - alpha)) / out_a))
               for s, d in zip(c[:3], (dr, dg, db))]
        self.px[y][x] = (out[0], out[1], out[2], int(round(out_a * 255)))

    def rect_pixels(self, rect=None):
        x0, y0, w, h = rect if rect else (0, 0, self.w, self.h)
        for y in range(max(0, y0), min(self.h, y0 + h)):
            for x in range(max(0, x0), min(self.w, x0 + w)):
                yield x, y

    # -- fills --------------------------------------------------------------
    def fill(self, c, rect=None):
        for x, y in self.rect_pixels(rect):
            self.put(x, y, c)

    def vgradient(self, top, bottom, rect=None):
        """Vertical gradient, top colour on the first row, bottom on the last."""
        x0, y0, w, h = rect if rect else (0, 0, self.w, self.h)
        for row in range(h):
            t = row / (h - 1) if h > 1 else 0.0
            self.fill(mix(top, bottom, t), (x0, y0 + row, w, 1))

    # -- lines and frames ---------------------------------------------------
    def hline(self, x0, x1, y, c):
        for x in range(x0, x1 + 1):
            self.put(x, y, c)

    def vline(self, x, y0, y1, c):
        for y in range(y0, y1 + 1):
            self.put(x, y, c)

    def line(self, x0, y0, x1, y1, c):
        """Crisp 1-px Bresenham line, both end points included."""
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx = 1 if x0 < x1 else -1
        sy = 1 if y0 < y1 else -1
        err = dx + dy
        while True:
            self.put(x0, y0, c)
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def border(self, rect, c):
        """1-px frame on the outermost pixels of rect."""
        x, y, w, h = rect
        self.hline(x, x + w - 1, y, c)
        self.hline(x, x + w - 1, y + h - 1, c)
        self.vline(x, y, y + h - 1, c)
        self.vline(x + w - 1, y, y + h - 1, c)

    def bevel(self, rect, light, dark):
        """1-px bevel on the outermost pixels of rect: light top/left,
        dark bottom/right. Swap the colours for an inset look."""
        x, y, w, h = rect
        self.hline(x, x + w - 2, y, light)
        self.vline(x, y, y + h - 2, light)
        self.hline(x + 1, x + w - 1, y + h - 1, dark)
        self.vline(x + w - 1, y + 1, y + h - 1, dark)

    def soften_corners(self, rect, c, amount=0.5):
        """Pull the four corner pixels of rect towards c (what lies behind),
        so 1-px frames read as slightly rounded."""
        x, y, w, h = rect
        for cx, cy in ((x, y), (x + w - 1, y), (x, y + h - 1), (x + w - 1, y + h - 1)):
            self.blend(cx, cy, c, amount)

    # -- shapes -------------------------------------------------------------
    def triangle(self, cx, y, rows, pointing, c):
        """Pixel-exact isosceles arrow head centred on column cx.

        rows rows are drawn starting at row y, widths 1, 3, 5, ...
        pointing 'up' puts the 1-px tip on the first row, 'down' on the last.
        """
        for i in range(rows):
            half = i if pointing == 'up' else rows - 1 - i
            self.hline(cx - half, cx + half, y + i, c)

    def sprite(self, x, y, art, palette):
        """Draw pixel art. art is a list of equal-length strings; each
        character is looked up in palette ('.' or missing = untouched).
        Palette values are RGB or (RGB, alpha)."""
        for row, line in enumerate(art):
            for col, ch in enumerate(line):
                entry = palette.get(ch)
                if entry is None:
                    continue
                if len(entry) == 2:
                    self.blend(x + col, y + row, entry[0], entry[1])
                else:
                    self.put(x + col, y + row, entry)

    def fill_shape(self, inside, colour, samples=4):
        """Fill an arbitrary shape given as a point predicate inside(x, y)
        (continuous coordinates, pixel centres at +0.5). Coverage is
        estimated from samples x samples points per pixel; samples=1 gives
        hard, aliased edges. colour is RGB or a function (x, y) -> RGB."""
        step = 1.0 / samples
        offsets = [(i + 0.5) * step for i in range(samples)]
        total = samples * samples
        for y in range(self.h):
            for x in range(self.w):
                hits = 0
                for oy in offsets:
                    for ox in offsets:
                        if inside(x + ox, y + oy):
                            hits += 1
                if hits:
                    c = colour(x, y) if callable(colour) else colour
                    self.blend(x, y, c, hits / total)


def rounded_rect_shape(x0, y0, x1, y1, radius):
    """Predicate for a rounded rectangle spanning [x0, x1] x [y0, y1]."""
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius
    return inside


def polygon_shape(points):
    """Predicate for a convex polygon (points in either winding order)."""
    def inside(x, y):
        sign = 0
        n = len(points)
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[(i + 1) % n]
            cross = (bx - ax) * (y - ay) - (by - ay) * (x - ax)
            if cross != 0:
                s = 1 if cross > 0 else -1
                if sign == 0:
                    sign = s
                elif s != sign:
                    return False
        return True
    return inside


def union_shape(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def vertical_ramp(top, bottom, y0, y1):
    """Colour function for fill_shape: top colour at row y0, bottom at y1."""
    def colour(x, y):
        t = (y + 0.5 - y0) / float(y1 - y0)
        return mix(top, bottom, min(1.0, max(0.0, t)))
    return colour


# ---------------------------------------------------------------------------
# 2. Skin elements
# ---------------------------------------------------------------------------

# Neutral "light grey" palette shared by the whole panel.
PANEL = rgb('#F3F4F6')          # background behind everything
PANEL_TOP = rgb('#F8F9FA')
PANEL_EDGE = rgb('#C3C8CF')
STRIP_TOP = rgb('#FAFBFC')
STRIP_BOTTOM = rgb('#E5E8EC')
GRID = rgb('#DADEE4')           # ladder cell separators
CELL_LIGHT = rgb('#EDF0F4')
GLYPH = rgb('#4E545C')          # arrows and neutral marks
GLYPH_DARK = rgb('#33383E')

# Raised light button / field.
BTN_EDGE = rgb('#A3A9B1')
BTN_TOP = rgb('#FDFDFE')
BTN_BOTTOM = rgb('#E6E9ED')
BTN_LIGHT = WHITE
BTN_SHADE = rgb('#D2D6DC')

# Same button while held down: darker, lit from below.
PRESS_EDGE = rgb('#878E97')
PRESS_TOP = rgb('#C9CED5')
PRESS_BOTTOM = rgb('#D6DADF')
PRESS_LIGHT = rgb('#E2E5E9')
PRESS_SHADE = rgb('#AEB4BC')

# Read-only display field.
FIELD_EDGE = rgb('#B1B7BF')
FIELD_INNER_SHADE = rgb('#E6E9ED')
FIELD_TOP = WHITE
FIELD_BOTTOM = rgb('#F7F8FA')

# Price colours.
RED_TOP, RED_BOTTOM = rgb('#C8343A'), rgb('#9E1F25')
GREEN_TOP, GREEN_BOTTOM = rgb('#2E9E4F'), rgb('#1D7A39')
ACCENT = rgb('#2E9E4F')


def whole(c):
    return (0, 0, c.w, c.h)


def inset(rect, n=1):
    x, y, w, h = rect
    return (x + n, y + n, w - 2 * n, h - 2 * n)


def face(c, rect, edge, top, bottom, light, shade, behind=PANEL):
    """Button face: 1-px edge, 1-px bevel inside it, vertical gradient."""
    c.border(rect, edge)
    c.soften_corners(rect, behind, 0.55)
    inner = inset(rect)
    c.vgradient(top, bottom, inner)
    c.bevel(inner, light, shade)


def raised(c, rect=None):
    face(c, rect or whole(c), BTN_EDGE, BTN_TOP, BTN_BOTTOM, BTN_LIGHT, BTN_SHADE)


def pressed(c, rect=None):
    face(c, rect or whole(c), PRESS_EDGE, PRESS_TOP, PRESS_BOTTOM, PRESS_SHADE, PRESS_LIGHT)


def draw_panel(c):
    """Large near-white background with a thin frame."""
    c.vgradient(PANEL_TOP, PANEL, whole(c))
    c.border(whole(c), PANEL_EDGE)


def draw_strip(c):
    """Light horizontal strip: top highlight, gentle gradient, bottom rule."""
    c.vgradient(STRIP_TOP, STRIP_BOTTOM)
    c.hline(0, c.w - 1, 0, WHITE)
    c.hline(0, c.w - 1, c.h - 1, PANEL_EDGE)


def draw_title_strip(c):
    """Title strip: the symbol is painted over x 10..100, so only a small
    green accent bar sits in the free margin on the left."""
    draw_strip(c)
    c.vgradient(lighten(ACCENT, 0.1), darken(ACCENT, 0.15), (4, 6, 2, c.h - 12))


def draw_price_face(top, bottom):
    """Saturated price button: light rim, bevel, top-to-bottom gradient."""
    def draw(c):
        rect = whole(c)
        face(c, rect, lighten(top, 0.62), top, bottom,
             lighten(top, 0.28), darken(bottom, 0.18))
    return draw


def draw_grey_face(top, bottom):
    """Grey price button while held or busy: looks pushed in (dark bevel
    along the top/left)."""
    def draw(c):
        face(c, whole(c), lighten(top, 0.45), top, bottom,
             darken(top, 0.22), lighten(bottom, 0.12))
    return draw


def draw_field(c):
    """Read-only value field: thin grey frame, calm white interior with a
    faint inner shadow along the top edge."""
    c.border(whole(c), FIELD_EDGE)
    c.soften_corners(whole(c), PANEL, 0.5)
    inner = inset(whole(c))
    c.vgradient(FIELD_TOP, FIELD_BOTTOM, inner)
    c.hline(1, c.w - 2, 1, FIELD_INNER_SHADE)


def draw_cell(fill):
    """Ladder cell: flat fill with separators on the right and bottom, so
    cells tile into a grid."""
    def draw(c):
        c.fill(fill)
        c.hline(0, c.w - 1, c.h - 1, GRID)
        c.vline(c.w - 1, 0, c.h - 1, GRID)
    return draw


def draw_small_arrow(pointing, is_pressed):
    """9x6 spin arrow: a 7-px wide head, 4 rows, centred."""
    def draw(c):
        if is_pressed:
            c.vgradient(PRESS_TOP, PRESS_BOTTOM)
            glyph = GLYPH_DARK
        else:
            c.fill(PANEL)
            glyph = GLYPH
        c.triangle(c.w // 2, (c.h - 4) // 2, 4, pointing, glyph)
    return draw


CLOSE_X = [
    'Xs...sX',
    'sXs.sXs',
    '.sXsXs.',
    '..sXs..',
    '.sXsXs.',
    'sXs.sXs',
    'Xs...sX',
]


def draw_close(is_pressed):
    def draw(c):
        if is_pressed:
            edge, top, bottom = rgb('#4F545B'), rgb('#6C727A'), rgb('#5A5F67')
            face(c, whole(c), edge, top, bottom, darken(top, 0.15), lighten(bottom, 0.1))
            mark = rgb('#FFB4B7')
        else:
            raised(c)
            mark = RED_TOP
        x = (c.w - len(CLOSE_X[0])) // 2
        c.sprite(x, x, CLOSE_X, {'X': mark, 's': (mark, 0.45)})
    return draw


# Push-pin, 11x13: 'o' outline, 'h' highlight, 'm' body, 'd' shade,
# 's' soft needle tip.
PIN = [
    '..ooooooo..',
    '..ohmmmdo..',
    '..ooooooo..',
    '...ohmdo...',
    '...ohmdo...',
    '...ohmdo...',
    '..oohmddo..',
    '.ohhmmmddo.',
    '.ooooooooo.',
    '.....o.....',
    '.....o.....',
    '.....o.....',
    '.....s.....',
]


def draw_pin(colour):
    def draw(c):
        c.fill(PANEL)
        pal = {
            'o': darken(colour, 0.25),
            'h': lighten(colour, 0.55),
            'm': lighten(colour, 0.2),
            'd': colour,
            's': (darken(colour, 0.25), 0.45),
        }
        c.sprite(1, 1, PIN, pal)
    return draw


def draw_ladder_toggle(pointing, is_pressed):
    """31x9 toggle under the trading block: raised face with a centred
    5-row arrow head."""
    def draw(c):
        if is_pressed:
            pressed(c)
            glyph = GLYPH_DARK
        else:
            raised(c)
            glyph = GLYPH
        c.triangle(c.w // 2, (c.h - 5) // 2, 5, pointing, glyph)
    return draw


TICK = [
    '....X',
    '...XX',
    'X.XX.',
    'XXX..',
    '.X...',
]


def draw_check(checked):
    """70x10 check box: 9x9 box at the left, caption area on the right."""
    def draw(c):
        c.fill(PANEL)
        box = (1, 0, 9, 9)
        c.border(box, rgb('#7F868F'))
        c.soften_corners(box, PANEL, 0.4)
        c.vgradient(WHITE, rgb('#E9ECF0'), inset(box))
        if checked:
            c.sprite(3, 2, TICK, {'X': BLACK})
    return draw


def draw_section_heading(c):
    """Green heading strip of the extra panel (white caption goes on it)."""
    top, bottom = rgb('#36A659'), rgb('#1E7C3A')
    c.vgradient(top, bottom)
    c.hline(0, c.w - 1, 0, rgb('#6CC588'))
    c.hline(0, c.w - 1, c.h - 1, rgb('#17622E'))


# ---------------------------------------------------------------------------
# 3. The bitmap table
#    (id, C++ name, width, height, bpp, draw function, what it is used for)
# ---------------------------------------------------------------------------

BITMAPS = [
    (129, 'kBidFell', 71, 56, 24, draw_price_face(RED_TOP, RED_BOTTOM),
     'bid price button, price fell'),
    (130, 'kBidRose', 71, 56, 24, draw_price_face(GREEN_TOP, GREEN_BOTTOM),
     'bid price button, price rose or stayed'),
    (133, 'kTradingBlock', 147, 152, 24, draw_panel,
     'trading block background'),
    (134, 'kSysMenuStrip', 40, 22, 24, draw_strip,
     'strip holding the two system buttons'),
    (135, 'kCloseNormal', 15, 15, 24, draw_close(False),
     'close button'),
    (136, 'kTitleStrip', 107, 22, 24, draw_title_strip,
     'title strip (symbol drawn at x 10..100)'),
    (137, 'kAskFell', 71, 56, 24, draw_price_face(RED_TOP, RED_BOTTOM),
     'ask price button, price fell'),
    (138, 'kAskRose', 71, 56, 24, draw_price_face(GREEN_TOP, GREEN_BOTTOM),
     'ask price button, price rose or stayed'),
    (139, 'kSpreadField', 71, 19, 24, draw_field,
     'spread display'),
    (141, 'kWideField', 71, 19, 24, raised,
     '"Close All" button, volume field, wide buttons and fields'),
    (142, 'kArrowUp', 9, 6, 24, draw_small_arrow('up', False),
     'up arrow'),
    (143, 'kArrowDown', 9, 6, 24, draw_small_arrow('down', False),
     'down arrow'),
    (144, 'kSmallSquare', 19, 19, 24, raised,
     '"SL" / "TP" caption squares'),
    (145, 'kMediumField', 52, 19, 24, draw_field,
     'stop-loss / take-profit fields'),
    (148, 'kLadderPanel', 143, 238, 24, draw_panel,
     'depth-of-market ladder background'),
    (150, 'kLadderWhiteCell', 60, 34, 24, draw_cell(WHITE),
     'ladder header labels, odd-row side cells'),
    (152, 'kLadderLightCell', 60, 34, 24, draw_cell(CELL_LIGHT),
     'ladder even-row side cells, volume totals'),
    (153, 'kLadderLightPrice', 81, 17, 24, draw_cell(CELL_LIGHT),
     'ladder even-row price cells'),
    (154, 'kArrowUpPressed', 9, 6, 24, draw_small_arrow('up', True),
     'up arrow, pressed'),
    (155, 'kClosePressed', 15, 15, 24, draw_close(True),
     'close button, pressed'),
    (157, 'kArrowDownPressed', 9, 6, 24, draw_small_arrow('down', True),
     'down arrow, pressed'),
    (158, 'kWideFieldPressed', 71, 19, 24, pressed,
     'text buttons pressed, "Close All" busy'),
    (159, 'kAskPressed', 71, 56, 8, draw_grey_face(rgb('#5C6168'), rgb('#464A50')),
     'ask price button pressed or busy'),
    (160, 'kBidPressed', 71, 56, 8, draw_grey_face(rgb('#8D939A'), rgb('#747A81')),
     'bid price button pressed or busy'),
    (165, 'kLinkFloating', 13, 15, 24, draw_pin(rgb('#80868E')),
     'dock button while floating'),
    (166, 'kLinkDocked', 13, 15, 24, draw_pin(RED_TOP),
     'dock button while docked'),
    (172, 'kLadderShowHidden', 31, 9, 24, draw_ladder_toggle('down', False),
     'ladder toggle while the ladder is hidden'),
    (173, 'kLadderShowShown', 31, 9, 24, draw_ladder_toggle('up', False),
     'ladder toggle while the ladder is shown'),
    (174, 'kNetField', 71, 19, 24, draw_field,
     'net position display'),
    (175, 'kLadderShowPressed', 31, 9, 24, draw_ladder_toggle('down', True),
     'ladder toggle, pressed'),
    (176, 'kOpenField', 71, 19, 24, draw_field,
     'open position display'),
    (177, 'kLadderWhitePrice', 81, 17, 24, draw_cell(WHITE),
     'ladder odd-row price cells'),
    (186, 'kCheckOff', 70, 10, 24, draw_check(False),
     'check box, unchecked'),
    (187, 'kCheckOn', 70, 10, 24, draw_check(True),
     'check box, checked'),
    (189, 'kSectionHeading', 179, 18, 8, draw_section_heading,
     'extra panel section headings'),
    (191, 'kSmallField', 34, 19, 24, raised,
     'small buttons "CP", "CL", "CS", percent field'),
]


# ---------------------------------------------------------------------------
# 4. Icon emblem: rounded square carrying an up (green) and down (red) arrow
# ---------------------------------------------------------------------------

ICON_SCHEMES = {
    'dark': {
        'edge': rgb('#12171D'),
        'body': (rgb('#3A4758'), rgb('#1B222B')),
        'up': (rgb('#4CC873'), rgb('#239249')),
        'down': (rgb('#E5565E'), rgb('#AE252C')),
    },
    'light': {
        'edge': rgb('#7A8694'),
        'body': (rgb('#F6F8FA'), rgb('#CDD4DD')),
        'up': (GREEN_TOP, GREEN_BOTTOM),
        'down': (RED_TOP, RED_BOTTOM),
    },
}

# (id, C++ name, scheme, use)
ICONS = [
    (107, 'kMainIcon', 'dark', 'main program icon'),
    (108, 'kAltIcon', 'light', 'alternate icon'),
]

ICON_SIZES = (16, 32, 48)
ICON_DEPTHS = (4, 8, 32)


def draw_emblem(size, scheme, style):
    """style: 'smooth' (anti-aliased, gradients; for 32 bpp),
    'hard' (gradients, aliased edges; 8 bpp) or 'flat' (one colour per
    part, aliased; 4 bpp)."""
    s = float(size)
    c = Canvas(size, size)
    samples = 4 if style == 'smooth' else 1

    def paint(pair):
        if style == 'flat':
            return mix(pair[0], pair[1], 0.5)
        return vertical_ramp(pair[0], pair[1], s * 0.2, s * 0.8)

    # Body: rounded square with a 1-2 px edge.
    margin = size // 16
    edge = max(1, int(round(s / 24)))
    radius = s * 0.2
    lo, hi = margin, size - margin
    c.fill_shape(rounded_rect_shape(lo, lo, hi, hi, radius), scheme['edge'], samples)
    body_lo, body_hi = lo + edge, hi - edge
    body = scheme['body']
    body_colour = (mix(body[0], body[1], 0.5) if style == 'flat'
                   else vertical_ramp(body[0], body[1], body_lo, body_hi))
    c.fill_shape(rounded_rect_shape(body_lo, body_lo, body_hi, body_hi, radius - edge),
                 body_colour, samples)

    # Arrows: up on the left, down on the right, heads interlocking.
    # Centres, shaft and head widths are snapped to whole pixels (odd
    # widths around a pixel centre) so even the 16 px images stay crisp.
    top = float(round(s * 0.2))
    bottom = s - top
    shaft_half = int(s * 0.06) + 0.5
    head_half = int(s * 0.17) + 0.5
    head_len = head_half * 1.15
    up_x = int(s * 0.35) + 0.5
    down_x = s - up_x

    up = union_shape(
        polygon_shape([(up_x, top), (up_x + head_half, top + head_len),
                       (up_x - head_half, top + head_len)]),
        polygon_shape([(up_x - shaft_half, top + head_len - 0.5),
                       (up_x + shaft_half, top + head_len - 0.5),
                       (up_x + shaft_half, bottom), (up_x - shaft_half, bottom)]))
    down = union_shape(
        polygon_shape([(down_x, bottom), (down_x - head_half, bottom - head_len),
                       (down_x + head_half, bottom - head_len)]),
        polygon_shape([(down_x - shaft_half, top), (down_x + shaft_half, top),
                       (down_x + shaft_half, bottom - head_len + 0.5),
                       (down_x - shaft_half, bottom - head_len + 0.5)]))
    c.fill_shape(up, paint(scheme['up']), samples)
    c.fill_shape(down, paint(scheme['down']), samples)
    return c


# ---------------------------------------------------------------------------
# 5. Writers
# ---------------------------------------------------------------------------

def palette_of(canvas, limit, opaque_only=False):
    """Sorted list of the distinct RGB colours in canvas (at most limit)."""
    colours = set()
    for row in canvas.px:
        for r, g, b, a in row:
            if not opaque_only or a >= 128:
                colours.add((r, g, b))
    colours = sorted(colours)
    if len(colours) > limit:
        raise ValueError('%d colours do not fit a %d-entry palette' % (len(colours), limit))
    return colours


def pack_palette(colours, entries):
    data = b''.join(bytes((b, g, r, 0)) for r, g, b in colours)
    return data + b'\0\0\0\0' * (entries - len(colours))


def pad_row(row):
    return row + b'\0' * (-len(row) % 4)


def dib_pixels(canvas, bpp, colour_at):
    """Bottom-up pixel rows, each padded to 4 bytes.
    colour_at(x, y) returns a palette index (4/8 bpp) or bytes (24/32 bpp)."""
    rows = []
    for y in reversed(range(canvas.h)):
        if bpp == 4:
            idx = [colour_at(x, y) for x in range(canvas.w)] + [0]
            row = bytes((idx[i] << 4) | idx[i + 1] for i in range(0, canvas.w, 2))
        elif bpp == 8:
            row = bytes(colour_at(x, y) for x in range(canvas.w))
        else:
            row = b''.join(colour_at(x, y) for x in range(canvas.w))
        rows.append(pad_row(row))
    return b''.join(rows)


def info_header(width, height, bpp, image_size, colours_used):
    return struct.pack('<IiiHHIIiiII', 40, width, height, 1, bpp, 0,
                       image_size, 2835, 2835, colours_used, 0)


def bmp_bytes(canvas, bpp):
    if bpp == 24:
        palette = b''
        pixels = dib_pixels(canvas, 24, lambda x, y: bytes(canvas.px[y][x][2::-1]))
        used = 0
    elif bpp == 8:
        colours = palette_of(canvas, 256)
        index = {col: i for i, col in enumerate(colours)}
        palette = pack_palette(colours, 256)
        pixels = dib_pixels(canvas, 8, lambda x, y: index[canvas.px[y][x][:3]])
        used = 256
    else:
        raise ValueError('unsupported bitmap depth %d' % bpp)
    offset = 14 + 40 + len(palette)
    return (struct.pack('<2sIHHI', b'BM', offset + len(pixels), 0, 0, offset)
            + info_header(canvas.w, canvas.h, bpp, len(pixels), used)
            + palette + pixels)


def icon_image(canvas, bpp):
    """One DIB-format icon entry: header, palette, XOR image, AND mask."""
    w, h = canvas.w, canvas.h

    def clear(x, y):
        return canvas.px[y][x][3] < 128

    if bpp == 32:
        palette = b''

        def bgra(x, y):
            r, g, b, a = canvas.px[y][x]
            return bytes((b, g, r, a)) if a else b'\0\0\0\0'
        xor = dib_pixels(canvas, 32, bgra)
    else:
        colours = palette_of(canvas, 1 << bpp, opaque_only=True)
        if BLACK not in colours:           # transparent pixels are black + mask
            colours = sorted(colours + [BLACK])
        if len(colours) > 1 << bpp:
            raise ValueError('icon %dx%d does not fit %d bpp' % (w, h, bpp))
        index = {col: i for i, col in enumerate(colours)}
        palette = pack_palette(colours, 1 << bpp)
        xor = dib_pixels(canvas, bpp, lambda x, y: index[BLACK if clear(x, y)
                                                        else canvas.px[y][x][:3]])
    mask_rows = []
    for y in reversed(range(h)):
        bits = bytearray((w + 7) // 8)
        for x in range(w):
            if clear(x, y):
                bits[x // 8] |= 0x80 >> (x % 8)
        mask_rows.append(pad_row(bytes(bits)))
    mask = b''.join(mask_rows)
    return info_header(w, h * 2, bpp, len(xor) + len(mask), 0) + palette + xor + mask


def ico_bytes(scheme):
    style_for = {4: 'flat', 8: 'hard', 32: 'smooth'}
    images = []
    for size in ICON_SIZES:
        for bpp in ICON_DEPTHS:
            images.append((size, bpp, icon_image(draw_emblem(size, scheme, style_for[bpp]), bpp)))
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, bpp, data in images:
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 16 if bpp == 4 else 0, 0,
                           1, bpp, len(data), offset)
        offset += len(data)
    return out + b''.join(data for _, _, data in images)


MANIFEST = '''<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<!-- Generated by make_skin.py; edit the generator, not this file. -->
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <assemblyIdentity type="win32" name="Quorvex.QuorvexNew" version="1.0.0.0" processorArchitecture="x86"/>
  <description>Quorvex quick-order trading panel</description>
  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3">
    <security>
      <requestedPrivileges>
        <requestedExecutionLevel level="asInvoker" uiAccess="false"/>
      </requestedPrivileges>
    </security>
  </trustInfo>
</assembly>
'''

GENERATED_NOTE = 'Generated by make_skin.py; edit the generator and re-run it, not this file.'


def resource_script():
    lines = ['// ' + GENERATED_NOTE,
             '// Skin bitmaps, icons and manifest of QuorvexNew.exe.',
             '// Paths are relative to this file\'s folder.',
             '']
    for bid, name, w, h, bpp, _, use in BITMAPS:
        lines.append('%d BITMAP "bmp%d.bmp"' % (bid, bid))
    lines.append('')
    for iid, name, _, use in ICONS:
        lines.append('%d ICON "icon%d.ico"' % (iid, iid))
    lines.append('')
    lines.append('1 24 "QuorvexNew.manifest"  // 24 = RT_MANIFEST')
    return '\n'.join(lines) + '\n'


def id_header():
    width = max(len(name) for _, name, *_ in BITMAPS + ICONS)
    lines = ['// ' + GENERATED_NOTE,
             '// Resource ids of the panel skin (see skin.rc).',
             '#pragma once',
             '',
             'namespace skin {',
             '',
             '// Icons',
             ]
    for iid, name, _, use in ICONS:
        lines.append('constexpr int %s = %d;  // %s' % (name.ljust(width), iid, use))
    lines += ['', '// Bitmaps (width x height, bits per pixel)']
    for bid, name, w, h, bpp, _, use in BITMAPS:
        lines.append('constexpr int %s = %d;  // %dx%d %2d bpp: %s'
                     % (name.ljust(width), bid, w, h, bpp, use))
    lines += ['', '}  // namespace skin']
    return '\n'.join(lines) + '\n'


def write(name, data):
    """Write data (bytes or str) unless the file already holds exactly it."""
    if isinstance(data, str):
        data = data.encode('utf-8')
    path = os.path.join(OUT_DIR, name)
    try:
        with open(path, 'rb') as f:
            if f.read() == data:
                return False
    except FileNotFoundError:
        pass
    with open(path, 'wb') as f:
        f.write(data)
    return True


def main():
    changed = 0
    for bid, name, w, h, bpp, draw, _ in BITMAPS:
        canvas = Canvas(w, h, PANEL)
        draw(canvas)
        changed += write('bmp%d.bmp' % bid, bmp_bytes(canvas, bpp))
    for iid, _, scheme, _ in ICONS:
        changed += write('icon%d.ico' % iid, ico_bytes(ICON_SCHEMES[scheme]))
    changed += write('QuorvexNew.manifest', MANIFEST)
    changed += write('skin.rc', resource_script())
    changed += write('skin_ids.h', id_header())
    print('make_skin.py: %d file(s) updated in %s' % (changed, OUT_DIR))


if __name__ == '__main__':
    main()
