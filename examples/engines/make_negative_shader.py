#!/usr/bin/env python3
"""Writes the sample scene's "negative" shader template from one of the runtime's default templates.

Usage: make_negative_shader.py DEFAULT_TEMPLATE OUTPUT

The negative is the renderer's own combiner program whose colour is turned
into its negative after fog and grayscale, before the alpha and sRGB steps:
the same template under the name "negative", with one line more. Deriving it at build time keeps it the default's
twin whatever the default becomes.
"""
import os
import sys

# The line of both defaults the negative step goes before, and the step in each language.
ALPHA_STEP = "@if(!o_alpha) texel.a = 1.0;"
NEGATIVE_STEPS = {
    "glsl": "    texel.rgb = vec3(1.0) - texel.rgb;",
    "hlsl": "    texel.rgb = float3(1.0, 1.0, 1.0) - texel.rgb;",
}


def negative(template):
    lines = template.split("\n")
    header = lines[0]
    language = next((name for name in NEGATIVE_STEPS if f"type={name}" in header), None)
    if language is None or "name=default" not in header:
        raise ValueError(f"not a default template header: {header!r}")
    if lines.count(ALPHA_STEP) != 1:
        raise ValueError(f"expected the line {ALPHA_STEP!r} once")
    at = lines.index(ALPHA_STEP)
    lines[at:at] = ["    // The negative of everything before, fog included.", NEGATIVE_STEPS[language]]
    lines[0] = header.replace("name=default", "name=negative")
    lines[1:1] = ["// The sample scene's negative: the renderer's own combiner program, whose",
                  "// colour is turned into its negative after fog and grayscale."]
    return "\n".join(lines)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().split("\n\n")[1])
    source, output = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as stream:
        template = stream.read()
    try:
        text = negative(template)
    except ValueError as error:
        sys.exit(f"make_negative_shader.py: {source}: {error}")
    staging = output + ".tmp"
    with open(staging, "w", encoding="utf-8") as stream:
        stream.write(text)
    os.replace(staging, output)


if __name__ == "__main__":
    main()
