"""vesk.residuals against `vesk residuals --records`: the same bits for the
same flatfile, read from the file or given as a DataFrame or mapping, and
the same refusals, named by line and column."""

import csv
import io
import os
import subprocess
import sys

import numpy as np
import pytest

import vesk
from conftest import COEFFICIENTS, SOURCE_DIR, tool

NGAW2 = os.path.join(SOURCE_DIR, "tests", "fixtures", "ngaw2_flatfile.csv")
FLOAT32_COLUMNS = ("mw", "rrup", "rjb", "frv", "fnm", "ztor", "dip", "vs30", "z25", "y")
INTEGER_COLUMNS = ("line", "row", "records", "events")
TEXT_COLUMNS = ("event", "imt")
SYNTHETIC_MEASURES = ("PGA", "SA(0.2)", "SA(0.6)", "PGV")  # 0.6 s lies between two rows


def columns_of(text):
    rows = list(csv.reader(io.StringIO(text)))
    return {name: [row[k] for row in rows[1:]] for k, name in enumerate(rows[0])}


def run_tool(folder, flatfile, *options):
    """The tool's summary and records, as columns of texts."""
    records = folder / "tool-records.csv"
    run = subprocess.run([tool(), "residuals", str(flatfile), "--coefs", COEFFICIENTS, "--records", str(records),
                          *options], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return columns_of(run.stdout), columns_of(records.read_text())


def assert_same_bits(ours, written):
    """Our columns hold the bits of the tool's text: 32-bit reals where it
    writes a 32-bit real, 64-bit reals elsewhere, NaN where it writes nan."""
    assert list(ours) == list(written)
    for name, texts in written.items():
        values = np.asarray(ours[name])
        if name in TEXT_COLUMNS:
            assert [str(v) for v in values] == texts, name
        elif name in INTEGER_COLUMNS:
            assert values.tolist() == [int(t) for t in texts], name
        else:
            real = np.float32 if name in FLOAT32_COLUMNS else np.float64
            assert values.dtype == real, name
            expected = np.array([float(t) for t in texts], dtype=real)
            same = (values == expected) | (np.isnan(values) & np.isnan(expected))
            assert same.all(), (name, values[~same][:3], expected[~same][:3])


def synthetic(seed, events=15, fewest=1, most=9, missing=0.1, bias=0.2, tau=0.35, phi=0.5):
    """A flatfile of invented recordings drawn about the model's medians:
    (the CSV text, the same recordings as a mapping of arrays). Its columns
    take the names a user might give: EQ, Mw, Rrup (km), Z2.5 (m), ..."""
    rng = np.random.default_rng(seed)
    table = vesk.read_coefficients(COEFFICIENTS)
    rows = []
    for e in range(events):
        mw, ztor, dip = round(rng.uniform(4.5, 7.5), 2), round(rng.uniform(0, 10), 1), round(rng.uniform(30, 90))
        frv = int(rng.integers(0, 2))
        fnm = 0 if frv else int(rng.integers(0, 2))
        eta = rng.normal(0, tau)
        for _ in range(int(rng.integers(fewest, most + 1))):
            rrup = round(rng.uniform(max(1.0, ztor), 200), 3)
            rjb = round(rrup * rng.uniform(0.6, 1), 3)
            rows.append([f"eq{e}", mw, rrup, rjb, round(rng.uniform(180, 1200), 1), ztor, dip, frv, fnm,
                         round(rng.uniform(100, 6000)), eta])
    columns = {name: np.array([row[k] for row in rows]) for k, name in enumerate(
        ("EQ", "Mw", "Rrup (km)", "rjb", "Vs30", "Ztor", "dip", "frv", "fnm", "Z2.5 (m)"))}
    eta = np.array([row[-1] for row in rows])
    texts = {name: [str(v) for v in values] for name, values in columns.items()}
    for measure in SYNTHETIC_MEASURES:
        y = vesk.evaluate(table, mw=columns["Mw"], rrup=columns["Rrup (km)"], rjb=columns["rjb"],
                          vs30=columns["Vs30"], ztor=columns["Ztor"], dip=columns["dip"], frv=columns["frv"],
                          fnm=columns["fnm"], z25=columns["Z2.5 (m)"] / 1000, period=measure).y
        observed = np.exp(np.log(y.astype(np.float64)) + bias + eta + rng.normal(0, phi, len(rows)))
        marks = np.where(rng.random(len(rows)) < missing, rng.choice(["", "-999", "nan", "NaN"], len(rows)), None)
        texts[measure] = [repr(float(v)) if m is None else m for v, m in zip(observed, marks)]
        columns[measure] = np.where(marks == None, observed, np.nan)  # noqa: E711 (an object array)
    lines = [",".join(texts)] + [",".join(texts[name][i] for name in texts) for i in range(len(rows))]
    return "\n".join(lines) + "\n", columns


SOURCES = ["ngaw2", "synthetic 1", "synthetic 2"]


def flatfile_of(kind, folder):
    """The flatfile's path, the tool's options and residuals()'s arguments."""
    if kind == "ngaw2":
        return NGAW2, ["--columns", "ngaw2"], {"columns": "ngaw2"}
    path = folder / "flatfile.csv"
    path.write_text(synthetic(int(kind.split()[1]))[0])
    return path, ["--event-column", "EQ"], {"event": "EQ"}


@pytest.mark.parametrize("sigma", ["sigt", "sigarb"])
@pytest.mark.parametrize("kind", SOURCES)
def test_a_file_gives_the_tools_records_and_summary_bit_for_bit(table, tmp_path, kind, sigma):
    path, options, arguments = flatfile_of(kind, tmp_path)
    summary, records = run_tool(tmp_path, path, "--sigma", sigma, *options)
    ours = vesk.residuals(table, path, sigma=sigma, dataframe=False, **arguments)
    assert_same_bits(ours.records, records)
    assert_same_bits(ours.summary, summary)


def test_a_mapping_or_dataframe_gives_the_bits_of_its_file(table, tmp_path):
    text, columns = synthetic(3)
    path = tmp_path / "flatfile.csv"
    path.write_text(text)
    from_file = vesk.residuals(table, path, event="EQ", imts=["SA(0.6)", "PGA"], dataframe=False)
    frames = [columns]
    try:
        import pandas

        frames.append(pandas.DataFrame(columns))
    except ImportError:
        pass
    for frame in frames:
        given = vesk.residuals(table, frame, event="EQ", imts=["SA(0.6)", "PGA"], dataframe=False)
        records = dict(from_file.records)
        lines = records.pop("line")
        assert list(given.records) == ["event", "row"] + list(records)[1:]
        assert (np.asarray(lines) == np.asarray(given.records["row"]) + 2).all()  # the header is line 1
        for name, values in records.items():
            assert np.array_equal(given.records[name], values, equal_nan=name not in TEXT_COLUMNS), name
        for name, values in from_file.summary.items():
            assert np.array_equal(given.summary[name], values, equal_nan=name != "imt"), name


def test_a_dataframe_read_by_pandas_gives_the_files_bits(table, tmp_path):
    pandas = pytest.importorskip("pandas")
    text, _ = synthetic(4)
    path = tmp_path / "flatfile.csv"
    path.write_text(text)
    from_file = vesk.residuals(table, path, event="EQ", dataframe=False)
    frame = pandas.read_csv(path, float_precision="round_trip")
    # Columns of objects and pandas' own missing value read as a file's fields.
    frame["PGA"] = frame["PGA"].astype("Float64")
    frame["PGV"] = frame["PGV"].astype(object)
    given = vesk.residuals(table, frame, event="EQ", dataframe=False)
    for name, values in from_file.records.items():
        if name != "line":
            assert np.array_equal(given.records[name], values, equal_nan=name not in TEXT_COLUMNS), name
    for name, values in from_file.summary.items():
        assert np.array_equal(given.summary[name], values, equal_nan=name != "imt"), name


def test_the_bits_are_the_same_for_any_threads(table):
    _, columns = synthetic(5, events=40)
    one = vesk.residuals(table, columns, event="EQ", threads=1, dataframe=False)
    for threads in (3, 16):
        many = vesk.residuals(table, columns, event="EQ", threads=threads, dataframe=False)
        for name, values in one.records.items():
            assert np.array_equal(many.records[name], values, equal_nan=name not in TEXT_COLUMNS), name
        for name, values in one.summary.items():
            assert np.array_equal(many.summary[name], values, equal_nan=name != "imt"), name


def test_past_the_kept_recordings_the_exact_median_is_the_tools(table, tmp_path):
    # More recordings of a measure than the median keeps: it takes more passes.
    path = tmp_path / "many.csv"
    rng = np.random.default_rng(7)
    count = 70_000
    rrup = np.round(rng.uniform(1, 150, count), 2)
    events = rng.integers(0, 900, count)
    observed = np.exp(rng.normal(-3, 1, count))
    path.write_text("event,mw,rrup,rjb,vs30,SA(1.0)\n" + "".join(
        f"{e},{5 + e % 25 / 10},{r},{r},450,{o!r}\n" for e, r, o in zip(events, rrup, observed)))
    summary, records = run_tool(tmp_path, path)
    ours = vesk.residuals(table, path, dataframe=False)
    assert_same_bits(ours.summary, summary)
    assert_same_bits(ours.records, records)


def test_bytes_that_are_not_utf8_pass_in_the_columns_not_read(table, tmp_path):
    # A station's name in Latin-1, as older flatfiles have them.
    path = tmp_path / "latin1.csv"
    path.write_bytes(b"event,station,mw,rrup,rjb,vs30,PGA\n1,Caf\xe9,6,10,10,400,0.1\n1,x,6,20,20,400,0.05\n"
                     b"2,y,5,10,10,400,0.02\n2,z,5,30,30,400,0.01\n")
    summary, records = run_tool(tmp_path, path)
    ours = vesk.residuals(table, path, dataframe=False)
    assert_same_bits(ours.records, records)
    assert_same_bits(ours.summary, summary)
    path.write_bytes(path.read_bytes().replace(b"0.01\n", b"0.01\xe9\n"))
    with pytest.raises(vesk.FlatfileError, match='^.*latin1.csv, line 5, column PGA: found "0.01\ufffd": not a number'):
        vesk.residuals(table, path)


def test_a_missing_value_leaves_out_that_recording_for_that_measure_alone(table):
    flatfile = {"event": ["a", "a", "b", "b", "b"], "mw": [6, 6, 5, 5, 5], "rrup": [10, 20, 10, 30, 40],
                "rjb": [10, 20, 10, 30, 40], "vs30": [400] * 5,
                "PGA": [-999, 0.05, np.nan, 0.01, 0.02], "SA(1.0)": [0.02, 0.01, 0.005, np.nan, 0.004]}
    records, summary = vesk.residuals(table, flatfile, dataframe=False)
    assert [(row, imt) for row, imt in zip(records["row"], records["imt"])] == [
        (0, "SA(1.0)"), (1, "PGA"), (1, "SA(1.0)"), (2, "SA(1.0)"), (3, "PGA"), (4, "PGA"), (4, "SA(1.0)")]
    assert summary["records"].tolist() == [3, 4] and summary["events"].tolist() == [2, 2]
    # The measure's own recordings alone make its terms: those of PGA as if the others were not there.
    alone = vesk.residuals(table, {name: [v for v, keep in zip(values, [0, 1, 0, 1, 1]) if keep]
                                   for name, values in flatfile.items() if name != "SA(1.0)"}, dataframe=False)
    pga = records["imt"] == "PGA"
    for name in ("total", "between", "within", "normalised_total"):
        assert np.array_equal(records[name][pga], alone.records[name]), name


HEADER = "event,mw,rrup,rjb,vs30,PGA,SA(1.0)\n1,6,10,10,400,0.1,0.05\n"
NGAW2_HEADER = ("EQID,Earthquake Magnitude,ClstD (km),Joyner-Boore Dist. (km),Vs30 (m/s) selected for analysis,"
                "Depth to Top Of Fault Rupture Model,Dip (deg),Rake Angle (deg),Z2.5 (m),PGA (g),PGV (cm/sec)\n")

# Flatfiles the tool refuses, and the words it refuses them in, which
# residuals() raises the same.
REFUSED_ALIKE = [
    (HEADER + "1,6,20,20,400,0,0.02\n", []),
    (HEADER + "1,6,20,20,400,abc,0.02\n", []),
    (HEADER + "1,6,20,20,400,0.1,nan(2)\n", []),
    (HEADER + " ,6,20,20,400,0.1,0.02\n", []),
    (HEADER + "1,-999,20,20,400,0.1,0.02\n", []),
    (HEADER + "1,,20,20,400,0.1,0.02\n", []),
    (HEADER + "1,6,20,20\n", []),
    # Of several faults, the first in the file, and in a row the first the tool reads.
    (HEADER + "1,6,20,20,400,abc,0.02\n1,6x,20,20,400,0.1,0.02\n", []),
    (HEADER + " ,6x,20,20,400,abc,0.02\n", []),
    (HEADER + "1,6,20,20,400,abc,0.02\n1,6,20\n", []),
    (HEADER + " ,6,20,20,400,abc,0.02\n", []),
    # A fault past the first block of rows read.
    (HEADER + "1,6,20,20,400,0.1,0.02\n" * 70_000 + "1,6,20,20,400,0.1,-1\n", []),
    ("event,mw,magnitude,rrup,rjb,vs30,PGA\n1,6,6,10,10,400,0.1\n", []),
    ("event,mw,rrup,rjb,vs30,PGA,pga\n1,6,10,10,400,0.1,0.1\n", []),
    ("event,mw,rrup,rjb,vs30\n1,6,10,10,400\n", []),
    (HEADER, ["--imt", "SA(3.0)"]),
    (NGAW2_HEADER + "1,6,10,10,400,0,90,200,1000,0.1,2\n", ["--columns", "ngaw2"]),
    (NGAW2_HEADER + "1,6,10,10,400,0,90,-999,1000,0.1,2\n", ["--columns", "ngaw2"]),
    (NGAW2_HEADER.replace("Joyner-Boore Dist. (km)", "Rjb") + "1,6,10,10,400,0,90,0,1000,0.1,2\n",
     ["--columns", "ngaw2"]),
]


@pytest.mark.parametrize("text, options", REFUSED_ALIKE, ids=[str(i) for i in range(len(REFUSED_ALIKE))])
def test_a_refusal_names_the_line_and_column_in_the_tools_words(table, tmp_path, monkeypatch, text, options):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "f.csv").write_text(text)
    run = subprocess.run([tool(), "residuals", "f.csv", "--coefs", COEFFICIENTS, *options], capture_output=True,
                         text=True)
    assert run.returncode != 0
    words = run.stderr.strip().splitlines()[-1].removeprefix("vesk residuals: ")
    arguments = {"columns": "ngaw2"} if "ngaw2" in options else {"imts": options[1]} if options else {}
    with pytest.raises(vesk.FlatfileError) as e:
        vesk.residuals(table, "f.csv", **arguments)
    assert str(e.value) == words
    assert e.value.path == "f.csv" and e.value.line == int(words.split("line ")[1].split(maxsplit=1)[0].strip(":,"))


@pytest.mark.parametrize("flatfile, text", [
    ({"event": [1, 2], "mw": [6, 6], "rrup": [10, 5], "rjb": [8, 8], "vs30": [400, 400], "PGA": [0.1, 0.2]},
     "row 1, column rjb: Rjb must not exceed Rrup"),
    ({"event": [1, 2], "mw": [6, np.nan], "rrup": [10, 5], "rjb": [8, 5], "vs30": [400, 400], "PGA": [0.1, 0.2]},
     "row 1, column mw: found nan: a missing value, and every recording needs its Mw"),
    ({"event": [1, None], "mw": [6, 6], "rrup": [10, 5], "rjb": [8, 5], "vs30": [400, 400], "PGA": [0.1, 0.2]},
     "row 1, column event: no event id"),
    ({"event": [1, 2], "mw": [6, 6], "rrup": [10, 5], "rjb": [8, 5], "vs30": [400, 40], "PGA": [0.1, 0.2]},
     "row 1, column vs30: Vs30 40 m/s is beyond any physical meaning"),
    ({"event": [1, 2], "mw": [6, 6], "rrup": [10, 5], "rjb": [8, 5], "PGA": [0.1, 0.2]},
     "(the header): no column named vs30"),
])
def test_a_refused_value_of_a_mapping_names_its_row_and_column(table, flatfile, text):
    with pytest.raises(vesk.FlatfileError) as e:
        vesk.residuals(table, flatfile)
    assert str(e.value).startswith(text), str(e.value)
    assert e.value.path is None and e.value.line is None


def test_without_pandas_the_tables_are_dicts_of_arrays(table, monkeypatch):
    monkeypatch.setitem(sys.modules, "pandas", None)  # import pandas raises ImportError
    records, summary = vesk.residuals(table, NGAW2, columns="ngaw2")
    assert isinstance(records, dict) and isinstance(summary, dict)
    assert summary["imt"].tolist() == ["PGA", "PGV", "SA(0.01)", "SA(1.0)", "SA(10.0)"]
    with pytest.raises(ImportError):
        vesk.residuals(table, NGAW2, columns="ngaw2", dataframe=True)


def test_with_pandas_the_tables_are_dataframes(table):
    pandas = pytest.importorskip("pandas")
    records, summary = vesk.residuals(table, NGAW2, columns="ngaw2", imts="SA(1.0)")
    assert isinstance(records, pandas.DataFrame) and isinstance(summary, pandas.DataFrame)
    assert summary.loc[0, "records"] == len(records) == 6


def test_a_measure_without_a_fit_warns_and_gives_nan(table):
    # One recording a measure: no between-event spread can be fitted.
    flatfile = {"event": [1], "mw": [6], "rrup": [10], "rjb": [10], "vs30": [400], "PGA": [0.1]}
    with pytest.warns(RuntimeWarning, match="PGA: no fit"):
        records, summary = vesk.residuals(table, flatfile, dataframe=False)
    assert np.isnan(summary["tau_fit"][0]) and summary["records"][0] == 1 and len(records["total"]) == 1
