# Run by godot_animation.py in a project that holds korval_animation.gd (the recipe of
# docs/hosts.md) and song.json: checks the Animation against the JSON, prints one line per
# check and quits with status 1 when one fails.
extends SceneTree

var failures = 0

func expect(ok, what):
	if not ok:
		failures += 1
		print("FAIL: ", what)

func check_keys(run, animation):
	var records = run["records"]
	var duration = float(run["frame_rate"]["den"]) / float(run["frame_rate"]["num"])
	var worst_time = 0.0
	var wrong_values = 0
	for band in range(int(run["bands"])):
		var track = band
		expect(animation.track_get_path(track) == NodePath("Bars/Bar%d:position:y" % (band + 1)),
				"track %d has the path %s" % [track, animation.track_get_path(track)])
		expect(animation.track_get_key_count(track) == records.size(),
				"track %d has %d keys for %d records" % [track, animation.track_get_key_count(track), records.size()])
		for i in range(min(records.size(), animation.track_get_key_count(track))):
			worst_time = max(worst_time, abs(animation.track_get_key_time(track, i) - i * duration))
			if animation.track_get_key_value(track, i) != records[i][band]:
				wrong_values += 1
	print("keys: %d tracks of %d keys, key times at most %s frames from the frames' starts, %d wrong values" % [
			animation.get_track_count(), records.size(), str(worst_time / duration), wrong_values])
	expect(worst_time < 0.001 * duration, "a key time is %s frames off" % str(worst_time / duration))
	expect(wrong_values == 0, "%d keys hold another value than their record" % wrong_values)

# What an AnimationPlayer shows at frame n of the file's rate, seeked to n / fps and to
# n * (1 / fps): the bars' position.y against the frame's record.
func check_frames(run, animation):
	var records = run["records"]
	var bands = int(run["bands"])
	var num = float(run["frame_rate"]["num"])
	var den = float(run["frame_rate"]["den"])
	var scene = Node.new()
	var bars = Node2D.new()
	bars.name = "Bars"
	scene.add_child(bars)
	for band in range(bands):
		var bar = Node2D.new()
		bar.name = "Bar%d" % (band + 1)
		bars.add_child(bar)
	var player = AnimationPlayer.new()
	scene.add_child(player)
	get_root().add_child(scene)
	player.root_node = NodePath("..")
	player.add_animation("song", animation)
	player.assigned_animation = "song"
	var ways = {"n / fps": 0, "n * (1 / fps)": 0}
	for n in range(records.size()):
		for way in ways:
			var time = n / (num / den) if way == "n / fps" else n * (den / num)
			player.seek(time, true)
			for band in range(bands):
				if bars.get_child(band).position.y != records[n][band]:
					ways[way] += 1
	for way in ways:
		print("frames at %s: %d wrong values of %d" % [way, ways[way], records.size() * bands])
		expect(ways[way] == 0, "at %s %d values are wrong" % [way, ways[way]])
	scene.queue_free()

func _init():
	var korval = load("res://korval_animation.gd")
	var run = korval.load_run("res://song.json")
	expect(run != null, "song.json is read")
	if run != null:
		var animation = korval.animation_from_run(run, "Bars/Bar%d:position:y", 1.0, 0.0)
		expect(animation.get_track_count() == int(run["bands"]), "a track per band")
		expect(abs(animation.length - run["records"].size() * float(run["frame_rate"]["den"]) / float(run["frame_rate"]["num"])) < 1e-3,
				"the animation is as long as the records")
		check_keys(run, animation)
		check_frames(run, animation)
	print("godot: %d failures" % failures)
	quit(1 if failures else 0)
