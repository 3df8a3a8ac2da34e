#!/usr/bin/python3
"""Reference frames of scene texts, from OpenGL 1.1's fixed-function rules.

Reads a scene text (materials, topologies, meshes, cameras, shells, lights),
renders the frame an OpenGL 1.1 pipeline gives for the engine's passes, and
compares it with a frame read back from the engine: outside a one-pixel band
along projected edges (and pixels within a level of an alpha-test limit)
colours must agree within one level, plus one per alpha-blended pass and
doubled by each saturating light pass that touched the pixel.

Modelled: the engine's four passes and wire mode (the OpenGL frame's state
of each), per-vertex lighting by the GL light rows the scene's lights give,
flat and smooth shading, perspective and orthographic projection, near-plane
clipping, depth, perspective-correct GL_LINEAR sampling at level 0 (clamped
or repeated, sphere maps), linear fog under the GL_FASTEST hint (the eye
distance at the vertices, interpolated), 8-bit blending. Not modelled (the
reference stops with a message or the scene avoids them): texture files
other than 24- and 32-bit BMP, the hue and saturation effects, include lines, an
ancestor vertex's normal taken from a mesh drawn from display lists under a
turned child. Translucent faces (a material with TRANSPARENCY above 0) and
sprites are drawn after everything opaque, farthest first (a face by the
clip z of its nearest vertex, a sprite by that of its position; equal keys
in the order met: the faces of the meshes in tree order, then the
sprites), blended by the material's opacity without depth writes, grouped
by the material's transparency order (scripts set it; here a block
"order MATERIAL {", the order, "}").

With --software the frame is the software renderer's: light levels from
its lighting rules at the vertices (the scene's integer light parameters),
added per channel 4 a level and interpolated along the screen, one fog step
a face towards the clear colour, nearest texels repeated (and
each pixel matched with the nearest of the colours within one pixel of it,
on textures within two, and a texel's neighbours allowed), translucency by
colour ramp, colour key or half blend, opaque faces first, then keyed, then
blended; colours within 8 (two levels: the dither and the light stepped
along truncated vertex rows),
outside a two-pixel band (vertex rows are truncated, pixels sampled at
their corner).

Sprites, which scene texts do not hold, come as blocks of this reference's
own (the engine's reader skips them; the test makes the same sprites):
  sprite NAME {
  HEADER                        (a node header: position, angles, scale)
  size HALF_WIDTH HALF_HEIGHT   (engine units)
  material NAME
  angle DEGREES ROLL            (ROLL 1: the angle less the camera's roll)
  uv U0 V0 U1 V1 U2 V2 U3 V3    (optional, likewise "uvbis")
  colours C0 C1 C2 C3           (optional 0xRRGGBB, likewise "coloursbis")
  }
A sprite faces the camera: a square in its camera-space plane through its
position, corners (-w, -h), (w, -h), (w, h), (-w, h), turned about the view
axis and scaled by its scale and its ancestors'; one whose material has
TRANSPARENCY (of any level) is drawn with the translucent faces.

Usage: render.py SCENE FRAME --size W H [--background 0xRRGGBB]
         [--fog-colour 0xRRGGBB] [--light-model saturated|classic] [--wire] [--ortho]
         [--camera NAME] [--textures DIR] [--surface-copy] [--software] [--save OUT.ppm]
FRAME is raw RGBA rows, bottom row first (glReadPixels), or a BMP file
(--surface-copy: a bitmap that a whole surface was copied into).
"""

import argparse
import math
import os
import re
import struct
import sys

import numpy as np

F32 = np.float32
UNIT = 100.0
ANGLE = 360.0 / 65536.0

# Material type bits.
TEXTURED, GOURAUD, TRANSP, LIGHT, ENV = 1, 2, 4, 8, 16
COLOR2, COLOR_VERTEX, TEXTURED_BIS, COLOR1 = 32, 64, 128, 256


# ---------------------------------------------------------------- scene text

def lines_of(text):
    for raw in text.replace("\r", "\n").split("\n"):
        tokens = []
        for t in raw.split():
            if t.startswith("#"):
                break
            tokens.append(t)
        if tokens:
            yield tokens


NUMBER = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")


def real(token):
    """The longest decimal prefix, 0 without one."""
    m = NUMBER.match(token)
    return float(m.group(0)) if m else 0.0


def colour(token):
    t = token[2:] if token[:2] in ("0x", "0X") else token
    digits = ""
    for ch in t:
        if ch in "0123456789abcdefABCDEF":
            digits += ch
        else:
            break
    v = int(digits, 16) if digits else 0
    return [((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0]


def rot_x(a):
    c, s = math.cos(a), math.sin(a)
    return np.array([[1, 0, 0, 0], [0, c, -s, 0], [0, s, c, 0], [0, 0, 0, 1]])


def rot_y(a):
    c, s = math.cos(a), math.sin(a)
    return np.array([[c, 0, s, 0], [0, 1, 0, 0], [-s, 0, c, 0], [0, 0, 0, 1]])


def rot_z(a):
    c, s = math.cos(a), math.sin(a)
    return np.array([[c, -s, 0, 0], [s, c, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]])


class Material:
    def __init__(self, name):
        self.name = name
        self.flat = [1.0, 1.0, 1.0]
        self.face1 = [1.0, 1.0, 1.0]
        self.face2 = [1.0, 1.0, 1.0]
        self.bits = LIGHT
        self.transparency = 1
        self.texture = None
        self.texture_bis = None
        self.bis_alpha = 0.5
        self.order = 0

    def has(self, bit):
        return (self.bits & bit) != 0


class Topology:
    def __init__(self, name):
        self.name = name
        self.positions = []  # engine units, z negated
        self.color1 = []
        self.color2 = []
        self.faces = []  # (material, (i0, i1, i2), uv1 [3x2], uv2 [3x2])


class Node:
    def __init__(self, kind, name, header):
        self.kind, self.name = kind, name
        self.children = []  # engine order: the last read first
        self.parent = None
        x, y, z = (real(t) / UNIT for t in header[:3])
        ay, ax, az = (real(t) * ANGLE * 0.017453292 for t in header[3:6])
        scale = real(header[6]) * 0.01 if len(header) >= 7 else 1.0
        self.near_range, self.far_range = 0.0, -10.0
        if len(header) >= 9:
            self.near_range = 0.0 if header[7] == "RANGE_INFINITY" else real(header[7])
            self.far_range = -10.0 if header[8] == "RANGE_INFINITY" else real(header[8])
        self.scale = scale
        m = rot_y(ay) @ rot_x(ax) @ rot_z(az) @ np.diag([scale, scale, scale, 1.0])
        m[:3, 3] = (x, y, -z)
        self.local = m
        self.topology = None
        self.lods = []  # (squared distance, topology), descending


class Scene:
    def __init__(self, text):
        self.materials, self.topologies = [], []
        self.root = Node("root", "", ["0"] * 6)
        self.lines = list(lines_of(text))
        self.at = 0
        while self.at < len(self.lines):
            self.block(self.lines[self.at], self.root, top=True)
            self.at += 1

    def next(self):
        self.at += 1
        if self.at >= len(self.lines):
            raise SystemExit("reference: unexpected end of the scene text")
        return self.lines[self.at]

    def skip_block(self):
        depth = 1
        while depth:
            t = self.next()
            if t == ["}"]:
                depth -= 1
            elif len(t) == 3 and t[2] == "{":
                depth += 1

    def block(self, t, parent, top):
        if len(t) != 3 or t[2] != "{":
            raise SystemExit("reference: a block expected at " + " ".join(t))
        kind, name = t[0], t[1]
        if kind == "material" and top:
            self.material(name)
        elif kind == "topo" and top:
            topo = Topology(name)
            self.topologies.append(topo)
            self.geometry(topo, self.next())
        elif kind in ("mesh", "camera", "shell", "light", "colorlight"):
            self.node(kind, name, parent)
        elif kind == "sprite":
            self.sprite(name, parent)
        elif kind == "anim":
            self.anim(name, parent)
        elif kind == "order" and top:
            self.find_material(name).order = int(self.next()[0])
            self.next()
        else:
            self.skip_block()

    def material(self, name):
        m = Material(name)
        self.materials.append(m)
        while True:
            t = self.next()
            if t == ["}"]:
                return
            key = t[0]
            if key == "color":
                m.flat = colour(t[1])
            elif key == "facecolor1":
                m.face1 = colour(t[1])
            elif key == "facecolor2":
                m.face2 = colour(t[1])
            elif key == "texture":
                m.texture = t[1]
                m.bits |= TEXTURED
            elif key == "texturebis":
                m.texture_bis, m.bis_alpha = t[1], real(t[2])
                m.bits |= TEXTURED_BIS
            elif key == "type":
                word = t[1]
                change = {"LIGHT": (LIGHT, 0), "NOLIGHT": (0, LIGHT), "GOURAUD": (GOURAUD, 0),
                          "FLAT": (0, TEXTURED), "ENV": (ENV, 0), "TEXTURED": (TEXTURED, 0),
                          "TEXTURED_BIS": (TEXTURED_BIS, 0), "COLOR1": (COLOR1, 0),
                          "COLOR2": (COLOR2, 0), "COLOR_VERTEX": (COLOR_VERTEX, 0)}
                if word in change:
                    on, off = change[word]
                    m.bits = (m.bits | on) & ~off
                elif word.startswith("TRANSPARENCY"):
                    digits = word[12:]
                    n = 0
                    sign = -1 if digits[:1] == "-" else 1
                    digits = digits[1:] if digits[:1] in "+-" and digits else digits
                    for ch in digits:
                        if not ch.isdigit():
                            break
                        n = n * 10 + int(ch)
                    m.bits |= TRANSP
                    m.transparency = sign * n

    def find_material(self, name):
        found = [m for m in self.materials if m.name == name]
        if not found:
            raise SystemExit("reference: no material " + name)
        return found[-1]

    def find_topology(self, name):
        for topo in self.topologies:
            if topo.name == name:
                return topo
        raise SystemExit("reference: no topology " + name)

    def geometry(self, topo, t):
        """Vertex lines and polygon groups from line t; leaves the line
        that ends them current."""
        while 3 <= len(t) <= 5:
            topo.positions.append([real(t[0]) / UNIT, real(t[1]) / UNIT, -(real(t[2]) / UNIT)])
            topo.color1.append(colour(t[3]) if len(t) >= 4 else [1.0, 1.0, 1.0])
            topo.color2.append(colour(t[4]) if len(t) >= 5 else [1.0, 1.0, 1.0])
            t = self.next()
        if len(t) == 2 and t[0] == "light":
            t = self.next()
        while len(t) == 1 and t[0] != "}":
            material = self.find_material(t[0])
            t = self.next()
            while len(t) in (3, 4, 9, 12, 15, 20) and not (len(t) == 3 and t[2] == "{"):
                self.polygon(topo, material, t)
                t = self.next()

    def polygon(self, topo, material, t):
        n = len(t)
        if n in (3, 4):
            idx = [int(real(x)) for x in t]
            uv1 = uv2 = None
        else:
            step = 3 if n in (9, 12) else 5
            idx = [int(real(t[k])) for k in range(0, n, step)]
            uv1 = [(real(t[k + 1]) / 255.0, real(t[k + 2]) / 255.0) for k in range(0, n, step)]
            uv2 = uv1 if step == 3 else [(real(t[k + 3]) / 255.0, real(t[k + 4]) / 255.0)
                                         for k in range(0, n, step)]
        corners = [(0, 1, 2)] if len(idx) == 3 else [(0, 1, 2), (0, 2, 3)]
        default = [(0.0, 0.0), (1.0, 0.0), (0.0, 1.0)]
        if min(idx) < 0:
            return  # the polygon is left out
        for c in corners:
            face_uv1 = [uv1[k] for k in c] if uv1 else default
            face_uv2 = [uv2[k] for k in c] if uv2 else default
            topo.faces.append((material, tuple(idx[k] for k in c), face_uv1, face_uv2))

    def node(self, kind, name, parent):
        header = self.next()
        node = Node(kind, name, header)
        node.parent = parent
        parent.children.insert(0, node)
        t = self.next()
        if kind == "camera":
            fx, fy, hw, hh = (int(real(x)) for x in t)
            node.focal = (fx, fy)
            node.viewport = (2 * hw, 2 * hh)
            near, fog_start, far = (real(x) / UNIT for x in self.next())
            node.near, node.fog_start, node.far = near, fog_start, far
            t = self.next()
        elif kind in ("light", "colorlight"):
            self.light(node, kind, t)
            t = self.next()
        elif kind == "mesh":
            if len(t) == 2 and t[0] == "topo":
                node.topology = self.find_topology(t[1])
                t = self.next()
            elif len(t) == 3 and t[0] == "topo":
                while len(t) == 3 and t[0] == "topo":
                    d = 3.4028235e38 if t[2] == "RANGE_INFINITY" else float(F32(real(t[2]) * 0.01) ** 2)
                    # Descending, the newest before equal distances.
                    at = next((k for k, (e, _) in enumerate(node.lods) if e <= d), len(node.lods))
                    node.lods.insert(at, (d, self.find_topology(t[1])))
                    t = self.next()
            else:
                topo = Topology(name)
                self.topologies.append(topo)
                node.topology = topo
                self.geometry(topo, t)
                t = self.lines[self.at]
        while len(t) == 3 and t[2] == "{":
            self.block(t, node, top=False)
            t = self.next()
        if t[0] != "}":
            raise SystemExit("reference: } expected in " + name)

    def anim(self, name, parent):
        """An animation moves nothing by itself: a node in its place, its
        lines up to the child blocks skipped."""
        node = Node("anim", name, ["0"] * 6)
        node.parent = parent
        parent.children.insert(0, node)
        t = self.next()
        while t[0] != "}" and not (len(t) >= 3 and t[2] == "{"):
            t = self.next()
        while len(t) == 3 and t[2] == "{":
            self.block(t, node, top=False)
            t = self.next()
        if t[0] != "}":
            raise SystemExit("reference: } expected in " + name)

    def sprite(self, name, parent):
        node = Node("sprite", name, self.next())
        node.parent = parent
        parent.children.insert(0, node)
        corners = [[0.0, 0.0], [1.0, 0.0], [1.0, 1.0], [0.0, 1.0]]
        node.uv, node.uv_bis = corners, [c[:] for c in corners]
        node.colours = node.colours_bis = [[1.0, 1.0, 1.0]] * 4
        for t in iter(self.next, ["}"]):
            if t[0] == "size":
                node.half = (float(t[1]), float(t[2]))
            elif t[0] == "material":
                node.material = self.find_material(t[1])
            elif t[0] == "angle":
                node.angle, node.roll = float(t[1]), t[2] == "1"
            elif t[0] in ("uv", "uvbis"):
                uv = [[float(t[1 + 2 * k]), float(t[2 + 2 * k])] for k in range(4)]
                node.uv, node.uv_bis = (uv, node.uv_bis) if t[0] == "uv" else (node.uv, uv)
            elif t[0] in ("colours", "coloursbis"):
                c = [colour(x) for x in t[1:5]]
                node.colours, node.colours_bis = (c, node.colours_bis) if t[0] == "colours" else (node.colours, c)

    def light(self, node, kind, t):
        node.plain = kind == "light"
        node.light_kind = {"ambient": 0, "para": 1, "omni": 2, "spot": 3}.get(t[0].lower(), -1)
        node.ambient = [0.2, 0.2, 0.2, 1.0]
        node.diffuse = [0.8, 0.8, 0.8, 1.0]
        node.specular = [0.0, 0.0, 0.0, 1.0]
        node.cutoff, node.constant, node.quadratic, node.range = 180.0, 1.0, 0.0, 0.0
        # The software renderer's integer levels: ambient, intensity, range.
        node.levels = [0, 0, 0]
        if node.plain:
            for k in range(3):
                if len(t) >= k + 2:
                    node.levels[k] = int(real(t[k + 1]))
            if len(t) >= 2:
                node.ambient = [real(t[1]) / 64.0] * 3 + [1.0]
            if len(t) >= 3:
                node.diffuse = [real(t[2]) / 64.0] * 3 + [1.0]
            if len(t) >= 4:
                node.range = real(t[3]) / UNIT
        else:
            for k in range(2):
                if len(t) >= k + 2:
                    node.levels[k] = int(sum(colour(t[k + 1])) * 64 / 3)
            if len(t) >= 2:
                node.ambient = colour(t[1]) + [1.0]
            if len(t) >= 3:
                node.diffuse = colour(t[2]) + [1.0]
            if len(t) >= 4:
                node.specular = colour(t[3]) + [1.0]
            node.cutoff = float(int(real(t[4]))) if len(t) >= 5 else 180.0
            node.constant = real(t[5]) * 0.01 if len(t) >= 6 else 1.0
            node.quadratic = real(t[6]) * 0.01 if len(t) >= 7 else 0.0

    def walk(self, node=None):
        node = node or self.root
        for child in node.children:
            yield child
            yield from self.walk(child)


# ------------------------------------------------------------------ textures

def read_bmp(path):
    """RGBA rows bottom first, and the width and height."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"BM":
        raise SystemExit("reference: not a BMP file: " + path)
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits, compression = struct.unpack_from("<HI", data, 28)
    if bits not in (24, 32) or compression not in (0, 3):
        raise SystemExit("reference: only 24- and 32-bit BMP files are read")
    rows, step = abs(height), bits // 8
    stride = (width * step + 3) & ~3
    out = np.zeros((rows, width, 4), np.uint8)
    for r in range(rows):
        row = np.frombuffer(data, np.uint8, width * step, offset + r * stride).reshape(width, step)
        target = r if height > 0 else rows - 1 - r
        out[target, :, 0], out[target, :, 1], out[target, :, 2] = row[:, 2], row[:, 1], row[:, 0]
        out[target, :, 3] = row[:, 3] if step == 4 else 255
    return out


def fit(pixels):
    """The engine's fitting of an image to OpenGL's sizes: sides of 32 to
    512 stay, others are resampled (nearest) to a power of two for the
    longer side and the same or half for the shorter."""
    h, w = pixels.shape[:2]
    sizes = (32, 64, 128, 256, 512)
    if w in sizes and h in sizes:
        return pixels
    longer, shorter = (w, h) if w > h else (h, w)
    new_long = next((n for n in sizes[:4] if n >= longer), 512)
    new_short = new_long // 2 if longer > 2 * shorter else new_long
    nw, nh = (new_long, new_short) if w > h else (new_short, new_long)
    ys = (np.arange(nh) * h) // nh
    xs = (np.arange(nw) * w) // nw
    return pixels[ys][:, xs]


def hex_byte(text):
    return sum(int(ch, 16) * m if ch in "0123456789abcdefABCDEF" else 0 for ch, m in zip(text, (16, 1)))


def apply_effects(pixels, prefix, soft=False):
    """The colour (C), key (A) and channel (X, Y) commands between the
    percent signs, in order; answers whether alpha was keyed and the key
    (red, green, blue). Keyed pixels become black, or in software the key."""
    keyed = False
    key = (0, 0, 0)
    p = pixels.astype(np.int64)
    i = 1
    while i < len(prefix) and prefix[i] != "%":
        letter, left = prefix[i], len(prefix) - i
        if letter in "CA" and left >= 9:
            b, g, r, k = (hex_byte(prefix[i + 1 + 2 * n:i + 3 + 2 * n]) for n in range(4))
            if letter == "C":
                for c, target in enumerate((r, g, b)):
                    p[:, :, c] = ((p[:, :, c] * (256 - k)) >> 8) + ((target * k) >> 8)
            else:
                off = (np.abs(p[:, :, 0] - r) + np.abs(p[:, :, 1] - g) + np.abs(p[:, :, 2] - b)) < 3 * k
                p[off] = (r, g, b, 0) if soft else 0
                keyed, key = True, (r, g, b)
            i += 9
        elif letter == "X":
            p[:, :, :3] = p[:, :, [1, 2, 0]]
            i += 1
        elif letter == "Y":
            p[:, :, :3] = p[:, :, [2, 0, 1]]
            i += 1
        elif letter in "RS":
            raise SystemExit("reference: the hue and saturation commands are not modelled")
        else:
            i += 1
    return p.astype(np.uint8), keyed, key


# The texture sizes the software renderer draws.
SOFT_SIZES = {(w, h) for w in (32, 64, 128, 256, 512, 1024) for h in (w // 2, w, 2 * w) if 32 <= h <= 1024}


class Texture:
    def __init__(self, path, prefix, soft=False):
        self.bytes, self.has_alpha, self.key = apply_effects(fit(read_bmp(path)), prefix, soft)
        self.pixels = self.bytes.astype(np.float32) / F32(255)
        self.height, self.width = self.pixels.shape[:2]

    def nearest(self, u, v):
        """Software sampling: the texel under (u, v), repeated; red, green,
        blue bytes."""
        col = np.floor(u * self.width).astype(np.int64) % self.width
        row = np.floor(v * self.height).astype(np.int64) % self.height
        return self.bytes[row, col, :3].astype(np.int64)

    def sample(self, u, v, repeat_s, repeat_t):
        """GL_LINEAR at level 0."""
        def axis(coord, size, repeat):
            x = coord * size - 0.5
            i0 = np.floor(x)
            frac = x - i0
            i0 = i0.astype(np.int64)
            i1 = i0 + 1
            if repeat:
                i0, i1 = i0 % size, i1 % size
            else:
                i0, i1 = np.clip(i0, 0, size - 1), np.clip(i1, 0, size - 1)
            return i0, i1, frac
        s0, s1, a = axis(u, self.width, repeat_s)
        t0, t1, b = axis(v, self.height, repeat_t)
        p = self.pixels
        a, b = a[:, None], b[:, None]
        return ((1 - a) * (1 - b) * p[t0, s0] + a * (1 - b) * p[t0, s1] +
                (1 - a) * b * p[t1, s0] + a * b * p[t1, s1])


# ------------------------------------------------------------------- drawing

def to_byte(c):
    """Single-precision conversion to 8 bits, half to even."""
    return np.rint(np.clip(c.astype(np.float32), 0, 1) * F32(255)).astype(np.int64)


def product(a, b):
    return np.rint(a * b / 255.0).astype(np.int64)


def sphere_map(eye, normals):
    """GL_SPHERE_MAP coordinates of each vertex."""
    out = []
    for p, n in zip(eye, normals):
        u = p / np.linalg.norm(p)
        n = n / np.linalg.norm(n)
        r = u - 2 * n * (n @ u)
        m = 2 * math.sqrt(r[0] ** 2 + r[1] ** 2 + (r[2] + 1) ** 2)
        out.append((r[0] / m + 0.5, r[1] / m + 0.5))
    return np.array(out)


class Frame:
    def __init__(self, width, height, background, soft=False):
        self.w, self.h = width, height
        # The software renderer samples at a pixel's left column and its
        # scanline above it, with vertex rows truncated: a wider band.
        self.radius = 2.0 if soft else 1.0
        self.colour = np.zeros((height, width, 3), np.int64)
        self.colour[:, :] = to_byte(np.array(background))
        # The software renderer draws the first of equal depths: nothing is
        # as far as its cleared depth.
        self.depth = np.full((height, width), np.inf if soft else 0.5)
        self.soft = soft
        # Software frames: the range of colours each pixel may take.
        self.textured = np.zeros((height, width), bool)
        self.lo, self.hi = self.colour.copy(), self.colour.copy()
        self.band = np.zeros((height, width), bool)
        self.tolerance = np.ones((height, width), np.int64)
        self.covered = np.zeros((height, width), bool)
        ys, xs = np.mgrid[0:height, 0:width]
        self.px, self.py = (xs + 0.0, ys + 1.0) if soft else (xs + 0.5, ys + 0.5)

    def mark_edges(self, win):
        for k in range(3):
            a, b = win[k, :2], win[(k + 1) % 3, :2]
            d = b - a
            length2 = d @ d
            t = np.zeros_like(self.px) if length2 == 0 else np.clip(
                ((self.px - a[0]) * d[0] + (self.py - a[1]) * d[1]) / length2, 0, 1)
            qx, qy = a[0] + t * d[0] - self.px, a[1] + t * d[1] - self.py
            self.band |= qx * qx + qy * qy <= self.radius * self.radius


class Pass:
    """The state of one pass: depth, blend, fog, alpha test, texture."""

    def __init__(self, depth_equal=False, blend=None, fog=None, alpha_test=None, texture=None,
                 repeat=(False, False), soft=None, depth_write=True):
        self.depth_equal, self.blend, self.fog = depth_equal, blend, fog
        self.alpha_test, self.texture, self.repeat = alpha_test, texture, repeat
        self.soft = soft  # a software face: SoftFace
        self.depth_write = depth_write


def shade(v, level):
    """A colour byte at a light level: 4 a level from 31, zero stays zero."""
    return np.where(v == 0, 0, np.clip(v + 4 * level - 124, 0, 255))


class SoftFace:
    """What a software face draws on its pixels."""

    def __init__(self, kind, mode, flat, transparency, texture, step, fog):
        self.kind, self.mode, self.flat, self.transparency = kind, mode, flat, transparency
        self.texture, self.step, self.fog = texture, step, np.array(fog)

    def lit(self, source, level):
        out = shade(source, level[:, None])
        return (out * (16 - self.step) + self.step * self.fog) / 16

    def draw(self, fr, ys, xs, z, level, uv):
        old = fr.depth[ys, xs]
        # The first of equal depths stays; the viewport's last column is
        # never filled.
        keep = (z < old) & (xs < 2 * (fr.w // 2) - 1)
        tolerance = np.full(len(ys), 8)
        lo = hi = None
        if self.kind == "flat":
            c = self.lit(np.repeat([self.flat], len(ys), 0), level)
        elif self.kind == "ramp":
            d = fr.colour[ys, xs]
            c = (np.array(self.flat) * (256 - self.transparency) + d * self.transparency) // 256
            tolerance = fr.tolerance[ys, xs] + 1
        else:
            t = self.texture
            if (t.width, t.height) not in SOFT_SIZES:
                return
            texel = t.nearest(uv[:, 0], uv[:, 1])
            c = self.lit(texel, level)
            lo, hi = c, c
            for du in (-1, 0, 1):
                for dv in (-1, 0, 1):
                    other = self.lit(t.nearest(uv[:, 0] + du / t.width, uv[:, 1] + dv / t.height), level)
                    lo, hi = np.minimum(lo, other), np.maximum(hi, other)
            if self.mode != "opaque":
                keep &= ~np.all(texel == np.array(t.key), 1)
            if self.mode == "blend":
                d = fr.colour[ys, xs]
                c, lo, hi = (c + d) / 2, (lo + d) / 2, (hi + d) / 2
                tolerance = tolerance // 2 + fr.tolerance[ys, xs] + 1
        ys, xs = ys[keep], xs[keep]
        def byte(v):
            return np.clip(np.rint(v[keep]), 0, 255).astype(np.int64)
        fr.colour[ys, xs] = byte(c)
        fr.lo[ys, xs] = byte(c if lo is None else lo)
        fr.hi[ys, xs] = byte(c if hi is None else hi)
        fr.tolerance[ys, xs] = tolerance[keep]
        fr.covered[ys, xs] = True
        fr.textured[ys, xs] = self.kind == "textured"
        if self.kind != "ramp" and self.mode != "blend":
            fr.depth[ys, xs] = z[keep]


class Renderer:
    def __init__(self, scene, args):
        self.scene, self.args = scene, args
        self.saturated = args.light_model == "saturated"
        self.background = colour(args.background)
        self.frame = Frame(args.size[0], args.size[1], self.background, args.software)
        self.textures = {}
        self.camera = next((n for n in scene.walk() if n.kind == "camera" and
                            (args.camera is None or n.name == args.camera)), None)
        if self.camera is None:
            raise SystemExit("reference: no camera")

    def texture(self, name):
        if name not in self.textures:
            # A prefix between percent signs, then the file's name.
            end = name.find("%", 1) + 1 if name.startswith("%") else 0
            end = len(name) if name.startswith("%") and end == 0 else end
            path = os.path.join(self.args.textures or ".", name[end:])
            self.textures[name] = Texture(path, name[:end], self.args.software) if os.path.isfile(path) else None
        return self.textures[name]

    # Placement: world matrices, then camera space.
    def world(self, node):
        m = np.identity(4)
        while node.kind != "root":
            m = node.local @ m
            node = node.parent
        return m

    def place(self):
        cam = self.camera
        top = cam
        while top.parent.kind != "root":
            top = top.parent
        w = self.world(cam)
        rotation = w[:3, :3] / np.cbrt(np.linalg.det(w[:3, :3]))
        view = np.identity(4)
        view[:3, :3] = rotation.T
        view[:3, 3] = -rotation.T @ w[:3, 3]
        self.view = view
        self.meshes, self.lights, self.shown, self.sprites = [], [], {}, []

        def visit(node, parent, in_range, scale=1.0):
            m = parent @ node.local
            p = m[:3, 3].astype(np.float32)
            d2 = float(p @ p)
            in_range = in_range and d2 >= node.near_range and (d2 <= node.far_range or node.far_range < 0)
            node.render = m
            node.render_scale = scale * node.scale
            if node.kind == "sprite" and in_range:
                self.sprites.append(node)
            if node.kind == "mesh" and in_range:
                topo = node.topology
                if node.lods:
                    i = next((k for k, (d, _) in enumerate(node.lods) if d <= d2), len(node.lods))
                    topo = node.lods[i - 1][1] if i > 0 else None
                if topo is not None:
                    self.meshes.append((node, topo))
                    self.shown[node] = topo
            if node.kind in ("light", "colorlight"):
                self.lights.append(node)
            for child in node.children:
                if node is cam:
                    visit(child, np.identity(4), in_range)
                else:
                    visit(child, m, in_range, node.render_scale)
        visit(top, view, True)
        # The camera's roll: the z of its world rotation's Y, X, Z angles.
        self.roll = math.degrees(math.atan2(rotation[1, 0], rotation[1, 1]))
        vw, vh = cam.viewport
        half = math.degrees(math.atan2(vh // 2, cam.focal[1]))
        f = 1.0 / math.tan(math.radians(half))
        n, fa = cam.near, cam.far
        self.projection = np.array([[f / (vw / vh), 0, 0, 0], [0, f, 0, 0],
                                    [0, 0, (fa + n) / (n - fa), 2 * fa * n / (n - fa)], [0, 0, -1, 0]])
        if self.args.ortho:
            # One unit covers a tenth of the focal length in pixels; every
            # point at the same depth.
            self.projection = np.array([[cam.focal[0] * 0.2 / vw, 0, 0, 0], [0, cam.focal[1] * 0.2 / vh, 0, 0],
                                        [0, 0, 0, 1], [0, 0, 0, 1]])

    # Lights of the frame, in camera space.
    def gl_lights(self):
        ambient = np.array([0.45, 0.45, 0.45])
        out = []
        if not self.lights:
            z = self.view[:3, 2]  # the world's z axis in camera space
            out.append(dict(position=np.append(z, 0.0), ambient=np.zeros(3), diffuse=np.full(3, 0.45),
                            spot=None, att=(1.0, 0.0, 0.0)))
            return np.full(3, 0.25), out
        for light in self.lights[:8]:  # GL_MAX_LIGHTS
            z = light.render[:3, 2]
            p = light.render[:3, 3]
            d = np.array(light.diffuse[:3])
            k = 1.0 / (light.range * light.range) if light.range else math.inf
            kind = light.light_kind
            black = np.zeros(3)
            if light.plain:
                if kind == 0:
                    e = dict(position=np.array([0, 0, 0, 1.0]), ambient=black, diffuse=black, spot=None,
                             att=(1.0, 0.0, 0.0))
                elif kind == 1:
                    e = dict(position=np.append(z, 0.0), ambient=black, diffuse=d, spot=None, att=(1.0, 0, 0))
                elif kind == 2:
                    e = dict(position=np.append(p, 1.0), ambient=0.5 * d, diffuse=d, spot=None,
                             att=(0.0001 * k, 0.0, k))
                elif kind == 3:
                    e = dict(position=np.append(p, 1.0), ambient=0.5 * d, diffuse=d, spot=(-z, 1.0, 30.0),
                             att=(k, 0.0, k))
                else:
                    e = None
            else:
                a = np.array(light.ambient[:3])
                if kind == 0:
                    e = dict(position=np.array([0, 0, 0, 1.0]), ambient=a, diffuse=black, spot=None,
                             att=(1.0, 0, 0))
                elif kind == 1:
                    e = dict(position=np.append(-z, 0.0), ambient=a, diffuse=d, spot=None, att=(1.0, 0, 0))
                elif kind in (2, 3):
                    e = dict(position=np.append(p, 1.0), ambient=a, diffuse=d,
                             spot=(-z, 1.0, light.cutoff) if kind == 3 else None,
                             att=(light.constant, 0.0, light.quadratic))
                else:
                    e = None
            if e is not None:
                out.append(e)
        for light in self.lights:
            if light.plain:
                ambient = ambient + np.array(light.ambient[:3])
        return ambient, out

    def lit(self, positions, normals):
        """Per-vertex colour of a white material (ambient and diffuse 1,
        specular and emission 0)."""
        global_ambient, lights = self.light_rows
        out = []
        for v, n in zip(positions, normals):
            length = np.linalg.norm(n)
            n = n / length if length > 0 else n
            c = global_ambient.copy()
            for e in lights:
                pos = e["position"]
                if pos[3] == 0:
                    to_light = pos[:3] / np.linalg.norm(pos[:3])
                    att = 1.0
                else:
                    vec = pos[:3] - v
                    dist = np.linalg.norm(vec)
                    to_light = vec / dist
                    kc, kl, kq = e["att"]
                    att = 1.0 / (kc + kl * dist + kq * dist * dist)
                spot = 1.0
                if e["spot"] is not None and e["spot"][2] != 180.0:
                    direction, exponent, cutoff = e["spot"]
                    cosine = float(-to_light @ (direction / np.linalg.norm(direction)))
                    spot = 0.0 if cosine < math.cos(math.radians(cutoff)) else max(cosine, 0.0) ** exponent
                c = c + att * spot * (e["ambient"] + max(float(n @ to_light), 0.0) * e["diffuse"])
            out.append(np.append(np.clip(c, 0, 1), 1.0))
        return np.array(out)

    # Rasterising one triangle under a pass.
    def triangle(self, eye, colours, uv, state, flat, fog_coord=None):
        # The fog hint GL_FASTEST: the eye distance |z| is taken at the
        # vertices and interpolated, also across a clipped corner.
        fog_coord = np.abs(eye[:, 2]) if fog_coord is None else fog_coord
        near = self.camera.near
        if not self.args.ortho and np.any(eye[:, 2] > -near):
            # Clipped by the near plane: attributes are linear in eye space.
            if flat:
                colours, flat = np.repeat(colours[2:3], 3, 0), False
            rows = np.hstack([eye, colours, fog_coord[:, None]] + ([uv] if uv is not None else []))
            kept = []
            for k in range(3):
                a, b = rows[k], rows[(k + 1) % 3]
                if a[2] <= -near:
                    kept.append(a)
                if (a[2] <= -near) != (b[2] <= -near):
                    t = (-near - a[2]) / (b[2] - a[2])
                    kept.append(a + t * (b - a))
            for k in range(1, len(kept) - 1):
                part = np.array([kept[0], kept[k], kept[k + 1]])
                self.triangle(part[:, :3], part[:, 3:7], part[:, 8:] if uv is not None else None, state, flat,
                              part[:, 7])
            return
        fr = self.frame
        clip = (self.projection @ np.hstack([eye, np.ones((3, 1))]).T).T
        ndc = clip[:, :3] / clip[:, 3:4]
        win = np.empty((3, 3))
        win[:, 0] = (ndc[:, 0] + 1) * fr.w / 2
        win[:, 1] = (ndc[:, 1] + 1) * fr.h / 2
        win[:, 2] = ndc[:, 2] * 0.25 + 0.25
        area = ((win[1, 0] - win[0, 0]) * (win[2, 1] - win[0, 1]) -
                (win[2, 0] - win[0, 0]) * (win[1, 1] - win[0, 1]))
        if area <= 0:
            return  # back faces are culled
        fr.mark_edges(win)
        e = []
        for k in range(3):
            a, b = win[(k + 1) % 3], win[(k + 2) % 3]
            e.append(((b[0] - a[0]) * (fr.py - a[1]) - (b[1] - a[1]) * (fr.px - a[0])) / area)
        inside = (e[0] >= 0) & (e[1] >= 0) & (e[2] >= 0)
        if not inside.any():
            return
        ys, xs = np.nonzero(inside)
        bary = np.stack([e[k][ys, xs] for k in range(3)], 1)
        # A triangle of one depth keeps it exactly (an orthographic frame's).
        z = np.full(len(ys), win[0, 2]) if np.all(win[:, 2] == win[0, 2]) else bary @ win[:, 2]
        persp = bary / clip[:, 3]
        persp /= persp.sum(1, keepdims=True)
        if state.soft is not None:
            # Light levels are stepped along the screen, texture coordinates
            # perspective-correct.
            state.soft.draw(fr, ys, xs, z, bary @ colours[:, 0], persp @ uv if uv is not None else None)
            return
        if flat:
            c = np.repeat(colours[2:3], len(ys), 0)
        else:
            c = persp @ colours
        if state.texture is not None:
            tuv = persp @ uv
            c = c * state.texture.sample(tuv[:, 0], tuv[:, 1], *state.repeat)
        c = c.astype(np.float32)
        if state.fog is not None:
            start, end, fog_colour = state.fog
            distance = persp @ fog_coord
            f = np.clip((end - distance) / (end - start), 0, 1)[:, None]
            c[:, :3] = f * c[:, :3] + (1 - f) * np.array(fog_colour)
        keep = np.ones(len(ys), bool)
        if state.alpha_test is not None:
            func, ref = state.alpha_test
            alpha = to_byte(c[:, 3])
            limit = round(ref * 255)
            near = np.abs(alpha - limit) <= 1
            fr.band[ys[near], xs[near]] = True
            keep &= alpha > limit if func == "greater" else alpha != limit
        old = fr.depth[ys, xs]
        keep &= (z == old) if state.depth_equal else (z <= old)
        ys, xs, c = ys[keep], xs[keep], c[keep]
        if not state.depth_equal and state.depth_write:
            fr.depth[ys, xs] = z[keep]
        s = to_byte(c[:, :3])
        d = fr.colour[ys, xs]
        if state.blend is None:
            out = s
            fr.tolerance[ys, xs] = 1
            fr.covered[ys, xs] = True
        elif state.blend == "alpha":
            a = to_byte(c[:, 3])[:, None]
            out = np.minimum(product(s, a) + product(d, 255 - a), 255)
            fr.tolerance[ys, xs] += 1
        elif state.blend == "modulate":
            out = product(s, d)
        else:  # DST_COLOR, SRC_COLOR
            out = np.minimum(2 * product(s, d), 255)
            fr.tolerance[ys, xs] *= 2
        fr.colour[ys, xs] = out

    def geometry(self):
        """Camera-space positions, colours and normals of every face of the
        displayed meshes; an index past a topology's vertices names a
        vertex of an enclosing mesh."""
        eye = {}
        for node, topo in self.shown.items():
            m = node.render
            eye[node] = (m[:3, :3] @ np.array(topo.positions, dtype=float).reshape(-1, 3).T).T + m[:3, 3]

        def resolve(node, i):
            while node in self.shown and i >= len(self.shown[node].positions):
                i -= len(self.shown[node].positions)
                node = node.parent
            return (node, i) if node in self.shown else None
        faces = {}
        vertex_normals = {}
        for node, topo in self.shown.items():
            own = np.zeros((len(topo.positions), 3))
            faces[node] = []
            for m, idx, uv1, uv2 in topo.faces:
                corners = [resolve(node, i) for i in idx]
                if None in corners:
                    continue  # no vertex behind an index: the face is left out
                p = np.array([eye[a][j] for a, j in corners])
                n = np.cross(p[1] - p[0], p[2] - p[0])
                for i in idx:
                    if i < len(topo.positions):
                        own[i] += n
                faces[node].append((m, corners, p, n, uv1, uv2))
            own[(own ** 2).sum(1) < 1e-7] = 0
            vertex_normals[node] = own
        return faces, vertex_normals

    def soft_level(self, p, n):
        """The software light level 0 to 63 at a camera-space point with a
        unit normal."""
        if not self.lights:
            z = self.view[:3, 2]
            return min(max(21 + 10 * float(n @ (z / np.linalg.norm(z))), 0), 63)
        level = 31.0
        for light in self.lights:
            a, i, r = light.levels
            z = light.render[:3, 2]
            z = z / (np.linalg.norm(z) or 1.0)
            d = 100 * (light.render[:3, 3] - p)
            dist = float(np.linalg.norm(d))
            kind = light.light_kind
            if kind == 0:
                level += a
            elif kind == 1:
                level += float(n @ z) * i + a
            elif kind == 2:
                k = r * r if light.plain else 40000.0
                c = k * (1 + float(d @ n) / (dist + 0.0001)) / (2 * (dist * dist + 1))
                level += min(max(c, 0), 1) * i + a
            elif kind == 3:
                h = dist + 0.0001
                c = r * r * (1 + float(d @ n) / h) * (1 + float(d @ z) / h) / (4 * (h * h + 1))
                level += min(max(c, 0), 1) * i + a
        return min(max(level, 0), 63)

    def render_soft(self):
        """The software renderer's model: light levels per vertex, additive
        per channel (4 a level), one fog step per face, nearest texels
        repeated, translucency by ramp, colour key or half blend; opaque
        faces first, then keyed, then blended ones."""
        cam = self.camera
        near, far, fog_start = cam.near, cam.far, cam.fog_start
        fog = [int(round(c * 255)) for c in self.background]
        faces, vertex_normals = self.geometry()
        passes = [[], [], []]
        for node, topo in self.meshes:
            for m, corners, tri, face_normal, uv1, _ in faces[node]:
                if not self.args.ortho and float(face_normal @ tri[0]) > 0:
                    continue
                z = tri[:, 2]
                if not self.args.ortho and np.all(z < -far):
                    continue
                def unit(v):
                    length = np.linalg.norm(v)
                    return v / length if length > 1e-6 else v
                normals = [unit(vertex_normals[a][j]) for a, j in corners]
                level_normals = normals if m.has(GOURAUD) else [unit(face_normal)] * 3
                levels = [self.soft_level(tri[k], level_normals[k]) if m.has(LIGHT) else 31.0 for k in range(3)]
                step = 0
                ahead = z[z < -near]
                if not self.args.ortho and len(ahead):
                    nearest = -near if len(ahead) < 3 else max(-far, float(ahead.max()))
                    dn = -nearest
                    if dn > fog_start:
                        step = min(max(int(16 * (dn + fog_start) / (fog_start + far - 1)), 0), 15)
                texture = self.texture(m.texture) if m.has(TEXTURED) and m.texture else None
                if m.has(ENV):
                    uv = np.array([(int(128 * (1 - 2 * n[0] * n[2])) / 256, int(128 * (1 - 2 * n[1] * n[2])) / 256)
                                   for n in normals])
                else:
                    uv = np.floor(np.array(uv1) * 256 + 0.5) / 256
                translucent = m.has(TRANSP)
                kind = "textured" if texture is not None else ("ramp" if translucent else "flat")
                mode = "opaque" if not translucent else ("keyed" if kind == "textured" and m.transparency < 128
                                                         else "blend")
                face = SoftFace(kind, mode, [int(round(c * 255)) for c in m.flat], m.transparency & 255, texture,
                                step, fog)
                colours = np.array([[lv, lv, lv, 1.0] for lv in levels])
                passes[0 if mode == "opaque" else 1 if mode == "keyed" else 2].append(
                    (tri, colours, uv, Pass(soft=face), False))
        for group in passes:
            for tri, colours, uv, state, flat in group:
                self.triangle(tri, colours, uv, state, flat)
        return self.frame

    def render(self):
        self.place()
        if self.args.software:
            return self.wire() if self.args.wire else self.render_soft()
        cam = self.camera
        fog_on = cam.far - F32(0.1) >= cam.fog_start
        bg = colour(self.args.fog_colour) if self.args.fog_colour else self.background
        fog_base = (cam.fog_start, cam.far, [c * 0.5 for c in bg] if self.saturated else bg) if fog_on else None
        fog_white = (cam.fog_start, cam.far, [1.0, 1.0, 1.0]) if fog_on else None
        self.light_rows = self.gl_lights()
        if self.args.wire:
            return self.wire()
        # Base pass, second texture, lighting, fog: the groups of each face.
        passes = [[], [], [], []]
        self.translucent = []  # (key, material, triangles)
        faces, vertex_normals = self.geometry()
        for node, topo in self.meshes:
            for m, corners, tri, face_normal, uv1, uv2 in faces[node]:
                translucent = m.has(TRANSP) and m.transparency != 0
                c1 = np.array([self.shown[a].color1[j] + [1.0] for a, j in corners])
                c2 = np.array([self.shown[a].color2[j] for a, j in corners])
                smooth_normals = [vertex_normals[a][j] for a, j in corners]
                texture = self.texture(m.texture) if m.has(TEXTURED) and m.texture else None
                vertex1 = m.has(COLOR_VERTEX) and m.has(COLOR1)
                if translucent:
                    self.translucent_face(m, tri, c1, smooth_normals, face_normal, uv1, texture)
                if not translucent and texture is not None:
                    if m.has(ENV) and not m.has(TRANSP):
                        normals = smooth_normals if m.has(GOURAUD) else [face_normal] * 3
                        passes[0].append((tri, np.ones((3, 4)), sphere_map(tri, normals),
                                          Pass(fog=fog_base, texture=texture, repeat=(True, True)), False))
                    else:
                        colours = c1 if vertex1 else np.array([(m.face1 if m.has(COLOR1) else [1.0] * 3) + [1.0]] * 3)
                        repeat = tuple(not all(0 <= c[a] <= 1 for c in uv1) for a in (0, 1))
                        test = ("greater", 0.7) if m.has(TRANSP) else None
                        passes[0].append((tri, colours, np.array(uv1), Pass(fog=fog_base, alpha_test=test,
                                                                             texture=texture, repeat=repeat),
                                          not vertex1))
                    bis = self.texture(m.texture_bis) if m.has(TEXTURED_BIS) and m.texture_bis else None
                    if bis is not None:
                        vertex2 = m.has(COLOR_VERTEX) and m.has(COLOR2)
                        rgb = c2 if vertex2 else np.array([m.face2 if m.has(COLOR2) else [1.0] * 3] * 3)
                        colours = np.hstack([rgb, np.full((3, 1), F32(m.bis_alpha))])
                        repeat = tuple(not all(0 <= c[a] <= 1 for c in uv2) for a in (0, 1))
                        test = ("notequal", 0.0) if bis.has_alpha else None
                        passes[1].append((tri, colours, np.array(uv2),
                                          Pass(True, "alpha", fog_base, test, bis, repeat), not vertex2))
                elif not translucent:
                    colours = c1 if vertex1 else np.array([(m.face1 if m.has(COLOR1) else m.flat) + [1.0]] * 3)
                    passes[0].append((tri, colours, None, Pass(fog=fog_base), not vertex1))
                if m.has(LIGHT) and not translucent:
                    normals = smooth_normals if m.has(GOURAUD) else [face_normal] * 3
                    blend = "double" if self.saturated else "modulate"
                    passes[2].append((tri, self.lit(tri, normals), None, Pass(True, blend, fog_white), False))
                elif fog_on and self.saturated and not m.has(TRANSP):
                    grey = np.array([[0.5, 0.5, 0.5, 1.0]] * 3)
                    passes[3].append((tri, grey, None, Pass(True, "double", fog_white), True))
        self.sprite_passes(passes, fog_base, fog_white)
        self.translucent_sprites(passes, (cam.fog_start, cam.far, bg) if fog_on else None)
        for group in passes:
            for tri, colours, uv, state, flat in group:
                self.triangle(tri, colours, uv, state, flat)
        return self.frame

    def translucent_triangles(self, m, texture, corners, vertex_colours, uv, env_normals, env_flat):
        """A translucent face's or sprite's triangles: the material's colour
        (or the vertex colours, or white when textured) at its opacity."""
        a = F32(1) - F32(m.transparency) / F32(255)
        state = Pass(blend="alpha", alpha_test=("notequal", 0.0), texture=texture, depth_write=False)
        n = len(corners)
        if texture is not None and m.has(ENV):
            uv, rgb, flat = sphere_map(corners, env_normals), [[1.0] * 3] * n, env_flat
            state.repeat = (True, True)
        else:
            state.repeat = tuple(not all(0 <= c[k] <= 1 for c in uv) for k in (0, 1))
            uv = np.array(uv) if texture is not None else None
            plain = [1.0] * 3 if texture is not None else m.flat
            vertex1 = m.has(COLOR1) and m.has(COLOR_VERTEX)
            rgb = vertex_colours if vertex1 else [m.face1 if m.has(COLOR1) else plain] * n
            flat = not vertex1
        colours = np.hstack([np.array(rgb, dtype=float), np.full((n, 1), a)])
        if flat:
            colours = np.repeat(colours[n - 1:n], n, 0)
        splits = ((0, 1, 2),) if n == 3 else ((0, 1, 2), (0, 2, 3))
        return [(corners[list(i)], colours[list(i)], None if uv is None else uv[list(i)], state, flat)
                for i in splits]

    def translucent_face(self, m, tri, c1, smooth_normals, face_normal, uv1, texture):
        smooth = m.has(GOURAUD)
        triangles = self.translucent_triangles(m, texture, tri, [c[:3] for c in c1], uv1,
                                               smooth_normals if smooth else [face_normal] * 3, not smooth)
        self.translucent.append((min(self.depth(p) for p in tri), m, triangles))

    def depth(self, p):
        return float(self.projection[2, :3] @ p + self.projection[2, 3])

    def translucent_sprites(self, passes, fog):
        """The last group: translucent faces and sprites, farthest first,
        by transparency order."""
        for node in self.sprites:
            m = node.material
            if not m.has(TRANSP):
                continue
            texture = self.texture(m.texture) if m.has(TEXTURED) and m.texture else None
            triangles = self.translucent_triangles(m, texture, self.sprite_quad(node), node.colours, node.uv,
                                                   [np.array([0.0, 0.0, 1.0])] * 4, True)
            self.translucent.append((self.depth(node.render[:3, 3]), m, triangles))
        self.translucent.sort(key=lambda k: -k[0])  # stable: equal keys in the order met
        self.translucent.sort(key=lambda k: k[1].order)
        group = []
        passes.append(group)
        for _, _, triangles in self.translucent:
            for tri, colours, uv, state, flat in triangles:
                state.fog = fog
                group.append((tri, colours, uv, state, flat))

    def sprite_quad(self, node):
        """Camera-space corners of a sprite."""
        a = math.radians(node.angle - self.roll if node.roll else node.angle)
        c, s = math.cos(a), math.sin(a)
        w, h = node.half
        k = node.render_scale
        p = node.render[:3, 3]
        return np.array([p + k * np.array([c * x - s * y, s * x + c * y, 0.0])
                         for x, y in ((-w, -h), (w, -h), (w, h), (-w, h))])

    def sprite_passes(self, passes, fog_base, fog_white):
        """Opaque sprites after the meshes of the first three passes; a
        quad is the triangles (0, 1, 2) and (0, 2, 3), flat ones in the
        colour of corner 3."""
        def add(group, quad, colours, uv, state, flat):
            if flat:
                colours = np.repeat(colours[3:4], 4, 0)
            for idx in ((0, 1, 2), (0, 2, 3)):
                i = list(idx)
                passes[group].append((quad[i], colours[i], None if uv is None else uv[i], state, flat))
        for node in self.sprites:
            m = node.material
            if m.has(TRANSP):
                continue
            quad = self.sprite_quad(node)
            texture = self.texture(m.texture) if m.has(TEXTURED) and m.texture else None
            vertex1 = m.has(COLOR1) and m.has(COLOR_VERTEX)
            if texture is not None:
                test = ("greater", 0.7) if texture.has_alpha else None
                blend = "alpha" if texture.has_alpha else None
                if m.has(ENV):
                    uv = sphere_map(quad, [np.array([0.0, 0.0, 1.0])] * 4)
                    add(0, quad, np.ones((4, 4)), uv, Pass(blend=blend, fog=fog_base, alpha_test=test,
                                                           texture=texture, repeat=(True, True)), True)
                else:
                    rgb = node.colours if vertex1 else [m.face1 if m.has(COLOR1) else [1.0] * 3] * 4
                    uv = np.array(node.uv)
                    repeat = tuple(not all(0 <= c[a] <= 1 for c in node.uv) for a in (0, 1))
                    add(0, quad, np.hstack([np.array(rgb), np.ones((4, 1))]), uv,
                        Pass(blend=blend, fog=fog_base, alpha_test=test, texture=texture, repeat=repeat),
                        not vertex1)
            else:
                rgb = node.colours if vertex1 else [m.face1 if m.has(COLOR1) else m.flat] * 4
                add(0, quad, np.hstack([np.array(rgb), np.ones((4, 1))]), None, Pass(fog=fog_base), not vertex1)
            bis = self.texture(m.texture_bis) if m.has(TEXTURED_BIS) and m.texture_bis else None
            if bis is not None:
                vertex2 = m.has(COLOR2) and m.has(COLOR_VERTEX)
                rgb = node.colours_bis if vertex2 else [m.face2 if m.has(COLOR2) else [1.0] * 3] * 4
                colours = np.hstack([np.array(rgb), np.full((4, 1), F32(m.bis_alpha))])
                repeat = tuple(not all(0 <= c[a] <= 1 for c in node.uv_bis) for a in (0, 1))
                test = ("notequal", 0.0) if bis.has_alpha else None
                add(1, quad, colours, np.array(node.uv_bis), Pass(True, "alpha", fog_base, test, bis, repeat),
                    not vertex2)
            if m.has(LIGHT):
                blend = "double" if self.saturated else "modulate"
                lit = self.lit(quad, [np.array([0.0, 0.0, 1.0])] * 4)
                add(2, quad, lit, None, Pass(True, blend, fog_white), True)

    def wire(self):
        """Outlines only: the band along every projected edge is where the
        lines are; everything else stays background."""
        fr = self.frame
        faces, _ = self.geometry()
        for node, topo in self.meshes:
            for m, _, tri, _, _, _ in faces[node]:
                clip = (self.projection @ np.hstack([tri, np.ones((3, 1))]).T).T
                ndc = clip[:, :3] / clip[:, 3:4]
                win = np.stack([(ndc[:, 0] + 1) * fr.w / 2, (ndc[:, 1] + 1) * fr.h / 2, ndc[:, 2]], 1)
                fr.mark_edges(win)
                fr.wire_colours = getattr(fr, "wire_colours", set()) | {tuple(to_byte(np.array(m.flat)))}
        return fr


# ---------------------------------------------------------------- comparison

def read_frame(path, width, height, frame, surface_copy):
    if path.endswith(".bmp"):
        rgba = read_bmp(path)
    else:
        rgba = np.fromfile(path, np.uint8).reshape(height, width, 4)
    if rgba.shape[:2] != (height, width):
        raise SystemExit("reference: the frame is %dx%d" % (rgba.shape[1], rgba.shape[0]))
    got = rgba[:, :, :3].astype(np.int64)
    if surface_copy:
        # A whole surface copied into a bitmap leaves the surface's top row
        # out: each bitmap row holds the surface row below it.
        got[:-1] = got[1:].copy()
        frame.band[-1] = True
    return got


def compare(frame, got, wire):
    outside = ~frame.band
    diff = np.abs(got - frame.colour).max(2)
    if frame.soft:
        # A scanline renderer places edges and samples within a pixel: what
        # counts is the nearest colour of the ranges of the pixels within
        # one (on textures two) pixels; a textured pixel's range spans the
        # texels beside its own, since a pixel may step over a texel.
        lo = np.pad(frame.lo, ((2, 2), (2, 2), (0, 0)), mode="edge")
        hi = np.pad(frame.hi, ((2, 2), (2, 2), (0, 0)), mode="edge")
        h, w = diff.shape
        for dy in range(-2, 3):
            for dx in range(-2, 3):
                window = (slice(2 + dy, 2 + dy + h), slice(2 + dx, 2 + dx + w))
                near = np.maximum(np.maximum(lo[window] - got, got - hi[window]), 0).max(2)
                reach = frame.textured | (max(abs(dx), abs(dy)) <= 1)
                diff = np.where(reach, np.minimum(diff, near), diff)
    bad = outside & (diff > frame.tolerance)
    report = []
    if wire:
        drawn = np.zeros(frame.band.shape, bool)
        for c in frame.wire_colours:
            drawn |= frame.band & np.all(got == np.array(c), 2)
        if drawn.sum() < 0.2 * frame.band.sum():
            report.append("only %d of %d band pixels carry a line colour" % (drawn.sum(), frame.band.sum()))
    compared = int(outside.sum())
    report.insert(0, "compared %d pixels (%d covered), band %d, worst %d" % (
        compared, int((outside & frame.covered).sum()), int(frame.band.sum()),
        int(diff[outside].max()) if compared else 0))
    ys, xs = np.nonzero(bad)
    for y, x in list(zip(ys, xs))[:12]:
        report.append("pixel %d,%d (row from the bottom): engine %s reference %s tolerance %d" % (
            x, y, got[y, x].tolist(), frame.colour[y, x].tolist(), frame.tolerance[y, x]))
    if len(ys):
        report.append("%d pixels outside the tolerance" % len(ys))
    return len(ys) == 0 and len(report) == 1, report


def main():
    p = argparse.ArgumentParser()
    p.add_argument("scene")
    p.add_argument("frame")
    p.add_argument("--size", type=int, nargs=2, required=True)
    p.add_argument("--background", default="0x000000")
    p.add_argument("--light-model", choices=("saturated", "classic"), default="saturated")
    p.add_argument("--fog-colour", help="the frame's colour when it differs from the cleared one")
    p.add_argument("--wire", action="store_true")
    p.add_argument("--ortho", action="store_true")
    p.add_argument("--camera")
    p.add_argument("--textures")
    p.add_argument("--surface-copy", action="store_true", help="FRAME is a bitmap copied from a whole surface")
    p.add_argument("--software", action="store_true", help="the software renderer's frame, 24-bit rows")
    p.add_argument("--save")
    args = p.parse_args()
    with open(args.scene, "rb") as f:
        scene = Scene(f.read().decode("latin-1"))
    frame = Renderer(scene, args).render()
    got = read_frame(args.frame, *args.size, frame, args.surface_copy)
    if args.save:
        with open(args.save, "wb") as f:
            f.write(b"P6 %d %d 255\n" % tuple(args.size))
            f.write(frame.colour[::-1].astype(np.uint8).tobytes())
    ok, report = compare(frame, got, args.wire)
    print("\n".join(report))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
