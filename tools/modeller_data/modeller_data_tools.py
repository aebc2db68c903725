"""What test scripts need of Debian's ezdxf for the modeller's save data of
3D solids, regions, bodies and surfaces: its tools and the entity properties
that hold each form, found by what they offer, so scripts depend on no name
of ezdxf's internal layout."""
import importlib
import importlib.util
import pkgutil
import typing

import ezdxf
from ezdxf.entities import Body


def modeller_api():
    """ezdxf's public module for the save data (load, export, body_from_mesh ...)."""
    for module in pkgutil.iter_modules(ezdxf.__path__):
        name = f"ezdxf.{module.name}.api"
        if module.ispkg and importlib.util.find_spec(name):
            api = importlib.import_module(name)
            if hasattr(api, "body_from_mesh"):
                return api
    raise SystemExit("this ezdxf has no tools for the modeller's save data")


def _data_property(returns):
    return next(name for name, member in vars(Body).items()
                if isinstance(member, property) and member.fset and member.fget.__annotations__.get("return") == returns)


def text_form_property():
    """The entity property that gets and sets the text form as its lines."""
    return _data_property(typing.List[str])


def binary_form_property():
    """The entity property that gets and sets the binary form as bytes."""
    return _data_property(bytes)


def _stream_exporter(api, gives):
    # The module's exporters of bare streams take (bodies, version); each
    # gives one form, told apart by what it answers for no bodies.
    for name, member in vars(api).items():
        if name.startswith("export_") and name != "export_dxf" and callable(member):
            try:
                made = member([], 700)
            except Exception:  # not an exporter of bare streams
                continue
            if isinstance(made, gives):
                return member
    raise SystemExit("this ezdxf cannot export bare streams of the modeller's save data")


def export_text(bodies, version):
    """The text form of the bodies, as its lines."""
    api = modeller_api()
    return _stream_exporter(api, list)(bodies, version)


def export_binary(bodies, version):
    """The binary form of the bodies."""
    api = modeller_api()
    return _stream_exporter(api, (bytes, bytearray))(bodies, version)
