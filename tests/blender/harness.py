"""What the Blender test scripts share: installing the add-on, a scratch folder, a strip's
frames, and running a scenario step by step on Blender's timer.  The scripts put their
own folder on sys.path to import it."""

import atexit
import shutil
import tempfile
import traceback

import bpy


def install(addon_zip, how):
    """Installs and enables the add-on from its zip, as a legacy add-on or an extension
    (`how`); returns the name of its module."""
    if how == "extension":
        bpy.ops.extensions.package_install_files(filepath=addon_zip, repo="user_default",
                                                 enable_on_install=True)
        return "bl_ext.user_default.korval_fftdata"
    bpy.ops.preferences.addon_install(filepath=addon_zip, overwrite=True)
    bpy.ops.preferences.addon_enable(module="korval_fftdata")
    return "korval_fftdata"


def scratch_folder(**options):
    """A temporary folder that goes when Blender quits."""
    folder = tempfile.mkdtemp(**options)
    atexit.register(shutil.rmtree, folder, True)
    return folder


def strip_frames(strip):
    """The first frame a strip plays and the frame after its last (5.1 renamed them)."""
    if hasattr(strip, "left_handle"):
        return strip.left_handle, strip.right_handle
    return strip.frame_final_start, strip.frame_final_end


def run_scenario(scenario, failures, finish, first_interval, persistent=False):
    """Runs the generator `scenario` on Blender's timer, each step after the seconds it
    yields; an exception goes to `failures`; finish() is called once it ends."""
    def tick():
        try:
            return next(scenario)
        except StopIteration:
            pass
        except Exception:
            failures.append(traceback.format_exc())
            print(failures[-1], flush=True)
        finish()
        return None
    bpy.app.timers.register(tick, first_interval=first_interval, persistent=persistent)
