"""Drawings with raster images, made and judged by ezdxf, which no one here
wrote.

make RELEASE PATH IMAGE WIDTH HEIGHT
                   a drawing with one image definition of the file IMAGE
                   (named as given, so a relative name is relative to the
                   drawing) of WIDTH x HEIGHT pixels, three images of it
                   (plain with adjustments, turned and clipped by a
                   triangle, clipped by a rectangle) and the raster
                   variables (no frames, draft quality, millimetres)
wipeout RELEASE PATH FRAME
                   a drawing with one wipeout in model space and the
                   wipeout variables holding the frame setting FRAME
block PATH NAME    an empty drawing with one empty block of the name
                   (a dependent block's "ref|name" too)
show PATH          prints, as JSON, the drawing's image definitions, images,
                   raster variables, wipeout vertices and wipeout variables
                   as ezdxf reads them, the DXF names
                   of its class records, and what ezdxf's audit found
"""
import json
import sys

import ezdxf


def make(release, path, image, width, height):
    doc = ezdxf.new(release)
    doc.header["$INSUNITS"] = 4  # millimetres, as the raster variables say
    msp = doc.modelspace()
    definition = doc.add_image_def(filename=image, size_in_pixel=(width, height))
    plain = msp.add_image(definition, insert=(10, 20), size_in_units=(64, 32))
    plain.dxf.brightness = 70
    plain.dxf.contrast = 40
    plain.dxf.fade = 10
    turned = msp.add_image(definition, insert=(100, 0), size_in_units=(32, 16), rotation=30)
    turned.set_boundary_path([(2, 2), (30, 2), (16, 14)])
    boxed = msp.add_image(definition, insert=(-50, -50), size_in_units=(64, 32))
    boxed.set_boundary_path([(4, 4), (20, 12)])
    boxed.dxf.flags = 1 | 4
    doc.set_raster_variables(frame=0, quality=0, units="mm")
    doc.saveas(path)


def wipeout(release, path, frame):
    doc = ezdxf.new(release)
    doc.modelspace().add_wipeout([(0, 0), (40, 0), (40, 20), (0, 20)])
    doc.set_wipeout_variables(frame=frame)
    doc.saveas(path)


def block(path, name):
    doc = ezdxf.new("R2010")
    doc.blocks.new(name)
    doc.saveas(path)


def vector(value):
    return [round(float(c), 9) for c in value]


def show(path):
    doc = ezdxf.readfile(path)
    auditor = doc.audit()
    definitions = []
    for entity in doc.objects.query("IMAGEDEF"):
        definitions.append(
            {
                "handle": entity.dxf.handle,
                "filename": entity.dxf.filename,
                "size": vector(entity.dxf.image_size),
                "pixel_size": vector(entity.dxf.pixel_size),
                "loaded": entity.dxf.loaded,
                "units": entity.dxf.resolution_units,
            }
        )
    images = []
    for entity in doc.modelspace().query("IMAGE"):
        images.append(
            {
                "handle": entity.dxf.handle,
                "insert": vector(entity.dxf.insert),
                "u": vector(entity.dxf.u_pixel),
                "v": vector(entity.dxf.v_pixel),
                "size": vector(entity.dxf.image_size),
                "flags": entity.dxf.flags,
                "clipping": entity.dxf.clipping,
                "brightness": entity.dxf.brightness,
                "contrast": entity.dxf.contrast,
                "fade": entity.dxf.fade,
                "boundary_type": entity.dxf.clipping_boundary_type,
                "boundary": [vector(p) for p in entity.boundary_path],
                "image_def": entity.dxf.image_def_handle,
                "reactor": entity.dxf.image_def_reactor_handle,
            }
        )
    variables = doc.rootdict.get("ACAD_IMAGE_VARS")
    raster = None
    if variables is not None:
        raster = {"frame": variables.dxf.frame, "quality": variables.dxf.quality, "units": variables.dxf.units}
    wipeout_variables = doc.rootdict.get("ACAD_WIPEOUT_VARS")
    wipeout_frame = None if wipeout_variables is None else wipeout_variables.dxf.frame
    wipeouts = [[vector(p) for p in entity.boundary_path] for entity in doc.modelspace().query("WIPEOUT")]
    classes = sorted(entry.dxf.name for entry in doc.classes)
    result = {
        "definitions": definitions,
        "images": images,
        "raster_variables": raster,
        "wipeouts": wipeouts,
        "wipeout_frame": wipeout_frame,
        "classes": classes,
        "audit_errors": [str(error.message) for error in auditor.errors],
        "audit_fixes": [str(fix.message) for fix in auditor.fixes],
    }
    print(json.dumps(result))


if __name__ == "__main__":
    if sys.argv[1] == "block":
        block(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "wipeout":
        wipeout(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    elif sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]), int(sys.argv[6]))
    else:
        show(sys.argv[2])
